// zo_zazu_dade-mount: serves a package read-only as a file system through FUSE.
//
// The program is a thin layer between the kernel's FUSE requests and the reading
// library: PackageReader holds the package (mapped when it is bare, unscrambled
// into memory when it is a scrambled container) and PackageTree answers every
// request from its name index and item records. The package cannot change while
// it is served, so the kernel is told to keep every entry, attribute and page
// for the life of the mount.
#define FUSE_USE_VERSION 312

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_reader.h"
#include "tools/ZoZazuDadeMount/package_tree.h"

namespace {

using zzd::PackageEntry;
using zzd::PackageReader;
using zzd::PackageTree;

constexpr const char* kProgram = "zo_zazu_dade-mount";

// Entries and attributes never go stale: the kernel keeps them for this long
// (about a century of seconds; it caps the figure at its own limit).
constexpr double kForever = 3.0e9;

// Offsets of a directory listing as the kernel hands them back: "." and "..",
// then PackageTree's resume points shifted past them.
constexpr off_t kAfterDot = 1;
constexpr off_t kAfterDotDot = 2;

struct MountState {
  std::unique_ptr<PackageReader> reader;
  std::unique_ptr<PackageTree> tree;
  struct stat package = {};  // owner, times and size of the package file
  // The kernel opens files and directories without asking (set by OnInit when it
  // can): with nothing to check at open, a request per open and close is saved.
  bool no_open = false;
  bool no_open_dir = false;
};

MountState& State(fuse_req_t request) {
  return *static_cast<MountState*>(fuse_req_userdata(request));
}

int ErrorOf(PackageTree::Answer answer) {
  switch (answer) {
    case PackageTree::Answer::kOk:
      return 0;
    case PackageTree::Answer::kMissing:
      return ENOENT;
    case PackageTree::Answer::kDamaged:
      return EIO;
    case PackageTree::Answer::kNotDirectory:
      return ENOTDIR;
  }
  return EIO;
}

// A mapped package whose file was cut short since it was opened reads as zeros
// there; nothing read from it is trusted then.
bool Intact(const MountState& state) { return state.reader->Intact(); }

void FillAttributes(const MountState& state, std::uint64_t node, const PackageEntry& item,
                    struct stat* attributes) {
  *attributes = {};
  attributes->st_ino = node;
  if (PackageTree::IsDirectory(item)) {
    attributes->st_mode = S_IFDIR | 0555;
    attributes->st_nlink = 2;
  } else {
    attributes->st_mode = S_IFREG | 0444;
    attributes->st_nlink = 1;
    attributes->st_size = item.size;
    attributes->st_blocks = (static_cast<blkcnt_t>(item.size) + 511) / 512;
  }
  attributes->st_uid = state.package.st_uid;
  attributes->st_gid = state.package.st_gid;
  attributes->st_blksize = 4096;
  attributes->st_atim = state.package.st_atim;
  attributes->st_mtim = state.package.st_mtim;
  attributes->st_ctim = state.package.st_ctim;
}

void FillEntry(const MountState& state, std::uint64_t node, const PackageEntry& item,
               fuse_entry_param* entry) {
  *entry = {};
  entry->ino = node;
  entry->generation = 1;
  FillAttributes(state, node, item, &entry->attr);
  entry->attr_timeout = kForever;
  entry->entry_timeout = kForever;
}

void OnInit(void* userdata, fuse_conn_info* connection) {
  MountState& state = *static_cast<MountState*>(userdata);
  // The first open answered ENOSYS tells the kernel to open every file (or
  // directory) itself from then on, keeping its cached pages and listings.
  state.no_open = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
  state.no_open_dir = (connection->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0;
  // Listings and their entries' attributes in one request each.
  if (connection->capable & FUSE_CAP_READDIRPLUS) connection->want |= FUSE_CAP_READDIRPLUS;
  connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
}

void OnLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  const MountState& state = State(request);
  std::uint64_t node = 0;
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Lookup(parent, name, &node, &item);
  if (!Intact(state)) {
    fuse_reply_err(request, EIO);
  } else if (answer == PackageTree::Answer::kMissing) {
    // A name that is not there now never will be: the kernel may keep that too.
    fuse_entry_param entry = {};
    entry.entry_timeout = kForever;
    fuse_reply_entry(request, &entry);
  } else if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
  } else {
    fuse_entry_param entry;
    FillEntry(state, node, item, &entry);
    fuse_reply_entry(request, &entry);
  }
}

void OnGetAttr(fuse_req_t request, fuse_ino_t node, fuse_file_info* /*file*/) {
  const MountState& state = State(request);
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk || !Intact(state)) {
    fuse_reply_err(request, answer == PackageTree::Answer::kOk ? EIO : ErrorOf(answer));
    return;
  }
  struct stat attributes;
  FillAttributes(state, node, item, &attributes);
  fuse_reply_attr(request, &attributes, kForever);
}

void OnOpen(fuse_req_t request, fuse_ino_t node, fuse_file_info* file) {
  const MountState& state = State(request);
  // The mount is read-only, so the kernel refuses every open for writing itself.
  if (state.no_open) {
    fuse_reply_err(request, ENOSYS);
    return;
  }
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
  } else if (PackageTree::IsDirectory(item)) {
    fuse_reply_err(request, EISDIR);
  } else if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EROFS);
  } else {
    file->keep_cache = 1;
    file->noflush = 1;
    fuse_reply_open(request, file);
  }
}

void OnRead(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
            fuse_file_info* /*file*/) {
  const MountState& state = State(request);
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
    return;
  }
  if (PackageTree::IsDirectory(item)) {
    fuse_reply_err(request, EISDIR);
    return;
  }
  if (!Intact(state)) {
    fuse_reply_err(request, EIO);
    return;
  }
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= item.size) {
    fuse_reply_buf(request, nullptr, 0);
    return;
  }
  const std::uint64_t rest = item.size - static_cast<std::uint64_t>(offset);
  const size_t length = rest < size ? static_cast<size_t>(rest) : size;
  // Straight from the package's memory to the kernel: libfuse writes the reply
  // header and these bytes with one writev. Should the kernel find part of a
  // mapping gone (the file cut short meanwhile), it fails the copy and the read
  // gets EIO; no signal is raised for a copy made by the kernel.
  // FUSE_BUFVEC_INIT, spelled out: the macro is a C compound literal.
  fuse_bufvec buffer = {};
  buffer.count = 1;
  buffer.buf[0].size = length;
  buffer.buf[0].fd = -1;
  buffer.buf[0].mem = const_cast<std::uint8_t*>(item.data + offset);
  fuse_reply_data(request, &buffer, FUSE_BUF_SPLICE_MOVE);
}

void OnOpenDir(fuse_req_t request, fuse_ino_t node, fuse_file_info* file) {
  const MountState& state = State(request);
  if (state.no_open_dir) {
    fuse_reply_err(request, ENOSYS);
    return;
  }
  PackageEntry item;
  const PackageTree::Answer answer = state.tree->Get(node, &item);
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
  } else if (!PackageTree::IsDirectory(item)) {
    fuse_reply_err(request, ENOTDIR);
  } else {
    file->keep_cache = 1;
    file->cache_readdir = 1;
    fuse_reply_open(request, file);
  }
}

// One listing request: entries from offset while they fit in size bytes.
void ReadDirectory(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset, bool plus) {
  const MountState& state = State(request);
  std::vector<char> buffer(size);
  size_t used = 0;

  // Adds one entry; false when it does not fit. A "plus" entry also hands the
  // kernel the node and its attributes.
  auto add = [&](const char* name, std::uint64_t entry_node, const PackageEntry& item, off_t next,
                 bool counted) {
    size_t needed = 0;
    if (plus) {
      fuse_entry_param entry;
      FillEntry(state, entry_node, item, &entry);
      // "." and ".." are not looked up by the kernel and so carry no node.
      if (!counted) entry.ino = 0;
      needed =
          fuse_add_direntry_plus(request, buffer.data() + used, size - used, name, &entry, next);
    } else {
      struct stat attributes;
      FillAttributes(state, entry_node, item, &attributes);
      needed =
          fuse_add_direntry(request, buffer.data() + used, size - used, name, &attributes, next);
    }
    if (needed > size - used) return false;
    used += needed;
    return true;
  };

  PackageEntry directory;
  PackageTree::Answer answer = state.tree->Get(node, &directory);
  if (answer == PackageTree::Answer::kOk && !PackageTree::IsDirectory(directory)) {
    answer = PackageTree::Answer::kNotDirectory;
  }
  if (answer != PackageTree::Answer::kOk) {
    fuse_reply_err(request, ErrorOf(answer));
    return;
  }
  bool room = true;
  if (offset < kAfterDot) room = add(".", node, directory, kAfterDot, false);
  if (room && offset < kAfterDotDot) {
    std::uint64_t parent = PackageTree::kRootNode;
    PackageEntry parent_item;
    if (state.tree->Parent(node, &parent) != PackageTree::Answer::kOk ||
        state.tree->Get(parent, &parent_item) != PackageTree::Answer::kOk) {
      parent = PackageTree::kRootNode;
      state.tree->Get(parent, &parent_item);
    }
    room = add("..", parent, parent_item, kAfterDotDot, false);
  }
  if (room) {
    const std::uint64_t resume_at =
        offset <= kAfterDotDot ? 0 : static_cast<std::uint64_t>(offset - kAfterDotDot);
    std::string name;
    answer = state.tree->ListChildren(node, resume_at, [&](const PackageTree::Child& child) {
      name.assign(child.name);
      return add(name.c_str(), child.node, *child.entry,
                 static_cast<off_t>(child.resume_at) + kAfterDotDot, true);
    });
  }
  if (answer != PackageTree::Answer::kOk || !Intact(state)) {
    fuse_reply_err(request, answer == PackageTree::Answer::kOk ? EIO : ErrorOf(answer));
    return;
  }
  fuse_reply_buf(request, buffer.data(), used);
}

void OnReadDir(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
               fuse_file_info* /*file*/) {
  ReadDirectory(request, node, size, offset, false);
}

void OnReadDirPlus(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
                   fuse_file_info* /*file*/) {
  ReadDirectory(request, node, size, offset, true);
}

void OnStatFs(fuse_req_t request, fuse_ino_t /*node*/) {
  const MountState& state = State(request);
  struct statvfs totals = {};
  totals.f_bsize = 4096;
  totals.f_frsize = 4096;
  totals.f_blocks = (static_cast<fsblkcnt_t>(state.package.st_size) + 4095) / 4096;
  totals.f_files = static_cast<fsfilcnt_t>(state.reader->Count()) + 1;
  totals.f_namemax = 255;
  totals.f_flag = ST_RDONLY;
  fuse_reply_statfs(request, &totals);
}

// A name as it may be shown on a terminal: bytes below 32, 127 and the backslash
// are escaped.
std::string Printable(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

void ReportLeftOut(std::uint32_t position, std::string_view name, PackageTree::LeftOut why) {
  switch (why) {
    case PackageTree::LeftOut::kDamaged:
      std::fprintf(stderr, "%s: warning: item %u is damaged and is left out\n", kProgram, position);
      break;
    case PackageTree::LeftOut::kNotAPath:
      std::fprintf(stderr, "%s: warning: \"%s\" cannot be a path and is left out\n", kProgram,
                   Printable(name).c_str());
      break;
    case PackageTree::LeftOut::kOutOfOrder:
      std::fprintf(stderr,
                   "%s: warning: \"%s\" is out of name order (a second item of that name?) and "
                   "may be left out\n",
                   kProgram, Printable(name).c_str());
      break;
    case PackageTree::LeftOut::kNoDirectory:
      std::fprintf(stderr, "%s: warning: \"%s\" is left out: its directory is not in the package\n",
                   kProgram, Printable(name).c_str());
      break;
  }
}

// Opens the package once: mapped when it is bare (or a container that is not
// scrambled), else read whole into memory and unscrambled there. The owner,
// times and size are those of the file opened. Prints why the package cannot be
// served.
bool OpenPackage(const std::string& path, MountState* state) {
  // Non-blocking, so that a FIFO named by mistake is refused instead of waited on.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
    return false;
  }
  bool opened = false;
  zzd::PackageError error;
  if (::fstat(descriptor, &state->package) != 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
  } else if (!S_ISREG(state->package.st_mode)) {
    std::fprintf(stderr, "%s: cannot open %s: not a regular file\n", kProgram, path.c_str());
  } else {
    state->reader = std::make_unique<PackageReader>();
    opened = state->reader->OpenDescriptor(descriptor, zzd::ReadMode::kMapOrCopy, &error);
    if (!opened) {
      std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, path.c_str(),
                   zzd::PackageErrorText(error).c_str());
    }
  }
  // The reader keeps what it needs of the file (a mapping or a copy).
  ::close(descriptor);
  if (!opened) return false;

  state->tree = std::make_unique<PackageTree>(*state->reader);
  state->tree->FindLeftOut(ReportLeftOut);
  if (!state->reader->Intact()) {
    std::fprintf(stderr, "%s: cannot open %s: the file was cut short while it was read\n", kProgram,
                 path.c_str());
    return false;
  }
  return true;
}

void PrintUsage(FILE* to) {
  std::fprintf(to,
               "usage: %s PACKAGE MOUNTPOINT [-f] [-d] [-s] [-o OPTIONS]\n"
               "Serves the package read-only at MOUNTPOINT; fusermount3 -u MOUNTPOINT\n"
               "(or SIGINT, SIGTERM) unmounts it.\n"
               "  -f          stay in the foreground\n"
               "  -d          print every FUSE request (implies -f)\n"
               "  -s          serve requests on one thread\n"
               "  -o OPTIONS  FUSE mount options, separated by commas (allow_other, ...)\n"
               "  -h, --help  print this text\n",
               kProgram);
}

// libfuse splits -o values at commas; a comma or backslash inside the one value
// that this program builds must be escaped.
std::string EscapeOption(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    if (c == ',' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

struct CommandLine {
  std::string package;
  std::string mount_point;
  bool foreground = false;
  bool debug = false;
  bool single_thread = false;
  std::vector<std::string> options;
};

// 0 to go on, or the exit status to end with.
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      PrintUsage(stdout);
      return -1;
    } else if (argument == "-f") {
      line->foreground = true;
    } else if (argument == "-d") {
      line->debug = true;
      line->foreground = true;
    } else if (argument == "-s") {
      line->single_thread = true;
    } else if (argument == "-o") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "%s: -o needs an argument\n", kProgram);
        return 2;
      }
      line->options.push_back(argv[++i]);
    } else if (argument.size() > 2 && argument.compare(0, 2, "-o") == 0) {
      line->options.push_back(argument.substr(2));
    } else if (argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", kProgram, argument.c_str());
      PrintUsage(stderr);
      return 2;
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() != 2) {
    PrintUsage(stderr);
    return 2;
  }
  line->package = operands[0];
  line->mount_point = operands[1];
  return 0;
}

int Serve(const CommandLine& line, MountState* state) {
  fuse_lowlevel_ops operations = {};
  operations.init = OnInit;
  operations.lookup = OnLookup;
  operations.getattr = OnGetAttr;
  operations.open = OnOpen;
  operations.read = OnRead;
  operations.opendir = OnOpenDir;
  operations.readdir = OnReadDir;
  operations.readdirplus = OnReadDirPlus;
  operations.statfs = OnStatFs;

  // The user's options may name the file system otherwise; "ro" comes last, so
  // that no "rw" among them can undo it.
  std::vector<std::string> arguments = {
      kProgram, "-o",
      "default_permissions,subtype=zo_zazu_dade,fsname=" + EscapeOption(line.package)};
  if (line.debug) arguments.push_back("-d");
  for (const std::string& option : line.options) {
    arguments.push_back("-o");
    arguments.push_back(option);
  }
  arguments.push_back("-o");
  arguments.push_back("ro");
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(pointers.size()), pointers.data());

  // The mount point by its absolute path: libfuse unmounts by the path it was
  // given, and a relative one fails to name it once the server has left the
  // directory it started in.
  char* absolute = ::realpath(line.mount_point.c_str(), nullptr);
  if (absolute == nullptr) {
    std::fprintf(stderr, "%s: cannot mount at %s: %s\n", kProgram, line.mount_point.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::string mount_point = absolute;
  std::free(absolute);

  fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, state);
  fuse_opt_free_args(&args);
  if (session == nullptr) return 1;
  int status = 1;
  if (fuse_set_signal_handlers(session) == 0) {
    if (fuse_session_mount(session, mount_point.c_str()) == 0) {
      fuse_daemonize(line.foreground ? 1 : 0);
      int loop = 0;
      if (line.single_thread) {
        loop = fuse_session_loop(session);
      } else {
        // One device descriptor shared by the workers: a descriptor of its own for
        // each (clone_fd) measured slower for one reader at a time.
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_clone_fd(config, 0);
        loop = fuse_session_loop_mt(session, config);
        fuse_loop_cfg_destroy(config);
      }
      // The loop answers the number of the signal that ended it: an unmount asked
      // for, and done below.
      status = loop == 0 || loop == SIGINT || loop == SIGTERM || loop == SIGHUP ? 0 : 1;
      fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
  }
  fuse_session_destroy(session);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  const int parsed = ParseCommandLine(argc, argv, &line);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;
  MountState state;
  if (!OpenPackage(line.package, &state)) return 1;
  return Serve(line, &state);
}
