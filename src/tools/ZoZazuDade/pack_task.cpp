// The pack task: walks the input directory and saves every file and subdirectory
// below it, less the excluded ones, into one package.

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/coding.h"
#include "index_image/short_needles.h"
#include "package/byte_arena.h"
#include "package/package_limits.h"
#include "package/package_stream.h"
#include "package/package_writer.h"
#include "platform/directory.h"
#include "platform/file_identity.h"
#include "platform/host_file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/entry_names.h"
#include "tools/ZoZazuDade/exclude_patterns.h"
#include "tools/ZoZazuDade/read_ahead.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {

namespace {

// A directory waiting on the walk's stack, with the identities of every directory
// above it on its path from the root. A directory whose own identity is among them
// is a link back into its own ancestry and is not listed, so the walk ends.
struct PendingDirectory {
  std::wstring path;
  std::wstring entry_path;  // relative path with '/', as printed; empty for the root
  std::vector<DirectoryId> ancestors;
  std::wstring relative;  // its relative path in the host's form; empty for the root
};

// host path, a separator, name; a path that already ends in the separator (the
// root "/", or an input typed with a trailing one) is not given a second.
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name) {
  std::wstring path = directory;
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  path += name;
  return path;
}

// The relative path with '/' between components, as entry names and the progress
// lines have it.
std::wstring ToEntryPath(const std::wstring& relative) {
  if constexpr (kPathSeparator == L'/') {
    return relative;
  } else {
    return ReplaceAll(relative, std::wstring(1, kPathSeparator), L"/");
  }
}

// A leaf in the walk's arena: its length as a varint, then its bytes.
ByteArena::Location StoreLeaf(ByteArena& arena, std::string_view leaf) {
  std::uint8_t length[kMaxVarint64Length];
  const std::size_t length_size = EncodeVarint64(length, leaf.size());
  ByteArena::Location place = 0;
  std::uint8_t* room = arena.Append(length_size + leaf.size(), &place);
  std::memcpy(room, length, length_size);
  if (!leaf.empty()) std::memcpy(room + length_size, leaf.data(), leaf.size());
  return place;
}

std::string_view LeafAt(const ByteArena& arena, ByteArena::Location place) {
  std::uint64_t length = 0;
  const std::uint8_t* at = DecodeVarint64(arena.At(place), &length);
  return std::string_view(reinterpret_cast<const char*>(at), static_cast<std::size_t>(length));
}

// The walk and the state it shares between entries.
//
// Packing goes in two steps. The walk lists the whole tree first, which is quick,
// and notes every entry in its own order, each file with the size it has now.
// Then the files are read on worker threads in the package's name order, the
// short ones first so that the layout knows them before it starts, and each file
// goes into the package stream as soon as it is read, so reading, laying out and
// writing overlap. The lines are settled strictly in the walk's order: an entry's
// line is printed once every entry before it has been settled, so the output is
// the one a walk that reads each file in turn prints, and a file that cannot be
// added still ends the task at its own line, with no later line printed.
class PackWalk {
 public:
  PackWalk(std::wstring root, const ExcludePatterns& exclude)
      : root_(std::move(root)), exclude_(exclude) {}

  // Makes the file that the package is written to, before the walk, so that an
  // output that can never be written fails before any work is done. The output
  // and that file are left out of the walk should they lie in the tree.
  // With to_standard_output the package goes to standard output instead.
  bool OpenOutput(const std::wstring& output, bool to_standard_output, bool overlap);

  // The temporary file being written; empty when the output is written in place.
  const std::wstring& temporary() const { return stream_->output().temporary(); }

  // Walks the whole tree and streams it into the package at output; false when a
  // file could not be added or a directory could not be listed (already
  // reported). Finish then completes the package. REQUIRES: OpenOutput succeeded.
  bool Run(const std::wstring& output);

  // Why OpenOutput or Finish failed.
  std::wstring SaveReason() const {
    return stream_ == nullptr ? std::wstring(kReasonUnknown) : ReasonOf(stream_->error());
  }

  // Writes the rest of the package; false when it could not be saved.
  bool Finish() { return stream_ != nullptr && stream_opened_ && stream_->Finish(); }

 private:
  enum class EntryResult { kQueued, kExcluded, kFailed };

  // An entry met by the walk, in the walk's order. A tree may hold millions, so
  // each is 16 bytes, and its leaf is in leaves_.
  struct Pending {
    enum class Kind : std::uint8_t {
      kFile,       // read later; added when read
      kDirectory,  // added in its place in the name order
      kFailed,     // cannot be added: its line is "Add failed"
    };
    // A file: its expected size, then the size read. A size past kSizeCap is kept
    // as kSizeCap: any file of 4 GiB or more is refused alike.
    std::uint64_t size : 33;
    // Where the walk met it: its listed directory. Its entry name is the
    // directory's, '/' and its leaf; its line and host path are formed from the
    // directory's and the leaf when needed, as a tree holds many more entries than
    // directories. kWhole: whole_ holds all three, and there is no leaf.
    std::uint64_t directory : 31;
    std::uint64_t leaf : 56;  // the place of the UTF-8 form of its name in its directory
    std::uint64_t kind_bits : 2;
    std::uint64_t ends_walk : 1;  // a failure here ends the task
    std::uint64_t settled : 1;    // a file: its read is over (ok tells how it went)
    std::uint64_t ok : 1;         // a file: read, and so far within the limits
    std::uint64_t early : 1;      // a file read before the layout starts, held until its turn
    std::uint64_t too_large : 1;  // a file that alone is larger than any package may be
    std::uint64_t in_place : 1;   // a large file read by the placing thread into the content area

    Kind kind() const { return static_cast<Kind>(kind_bits); }
    void set_kind(Kind kind) { kind_bits = static_cast<std::uint8_t>(kind); }
  };
  static constexpr std::uint64_t kSizeCap = std::uint64_t{1} << 32;

  // An index in pending_. Entries past 2^32 - 1 are refused as memory that
  // cannot be had: pending_ alone would then fill 64 GiB.
  using EntryIndex = std::uint32_t;
  void Push(const Pending& entry) {
    if (pending_.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
    pending_.push_back(entry);
  }
  static constexpr std::uint32_t kWhole = 0x7FFFFFFFu;

  static Pending MakePending(Pending::Kind kind, std::uint32_t directory, bool ends_walk) {
    Pending entry{};
    entry.directory = directory;
    entry.set_kind(kind);
    entry.ends_walk = ends_walk;
    // A directory is settled, and can be added, once met.
    entry.settled = entry.ok = kind == Pending::Kind::kDirectory;
    return entry;
  }

  // The line, the host path and the entry name of an entry kept whole (the path
  // only for a file, the name only for one that can be added).
  struct Whole {
    std::wstring shown;
    std::wstring path;
    std::string name;
  };

  // A directory that was listed: its host path, its relative path with '/', and
  // its entry name (empty for the root).
  struct ListedDirectory {
    std::wstring path;
    std::wstring entry_path;
    std::string name;
  };

  // Lists the whole tree into pending_; false when the walk met a failure that
  // ends it (queued as the last entry).
  bool List();

  // Forms the entry's relative path, applies the exclusion test and queues the
  // entry. *entry_path receives the relative path in its '/' form.
  EntryResult QueueEntry(const PendingDirectory& parent, std::uint32_t directory,
                         const std::wstring& leaf, const std::wstring& full_path, bool is_directory,
                         std::wstring* entry_path, std::wstring* relative);

  // Queues an entry that cannot be added, whose line shows shown; its reason line
  // names what.
  void QueueFailed(std::wstring shown, bool ends_walk, std::wstring what, std::wstring reason);

  // Notes why the entry at index cannot be added, for its "Add failed" line.
  void NoteFailure(std::size_t index, std::wstring what, std::wstring reason) {
    failures_[index] = Failure{std::move(what), std::move(reason)};
  }

  // Whether the name and the line of an entry met in the listed directory under
  // leaf are formed from the directory's and the leaf (SplitFormedName).
  bool IsFormed(std::uint32_t directory, const std::wstring& leaf, const std::string& name,
                const std::wstring& entry_path, std::string_view* leaf_name) const;

  // An entry's name in parts, and formed whole in name_buffer_ (until the next
  // call). REQUIRES: an entry that can be added.
  SpelledName SpellingOf(std::size_t index) const;
  std::string_view NameOf(std::size_t index);
  std::wstring LeafOf(const Pending& entry) const;

  // The path an entry's line shows, and a file's host path.
  std::wstring ShownOf(std::size_t index) const;
  std::wstring PathOf(std::size_t index) const;

  // Lists one directory into the two lists. A directory that cannot be listed, or
  // only in part, would leave its entries out of the package unnoticed: it is
  // queued as a failure, and false ends the walk. Only a root that is not a
  // directory at all (missing, or a file) is no failure: it simply has no entries.
  bool ListOne(const PendingDirectory& directory, std::vector<std::wstring>& files,
               std::vector<std::wstring>& subdirectories);

  // Looks up the size of every file the walk met.
  void SizeFiles();

  // The entries to add, in name order; a name met again later in the walk is
  // marked as failed, as adding it a second time would be.
  std::vector<EntryIndex> NameOrderOf();

  // Prints the lines of the settled entries from the oldest unprinted one on.
  // False when an entry that ends the walk could not be added, its line printed.
  bool PrintSettled();

  // Whether the file is the package being written (or the file it replaces).
  bool IsOwnOutput(const std::wstring& leaf, const std::wstring& full_path) const;

  bool IsExcluded(const std::wstring& relative) const {
    return !exclude_.empty() && exclude_.Matches(WideToUtf8(relative));
  }

  std::wstring root_;                         // absolute input directory
  const ExcludePatterns& exclude_;            // compiled patterns; may be empty
  std::deque<Pending> pending_;               // in the walk's order; a deque grows without copying
  ByteArena leaves_;                          // the entries' leaves
  std::string name_buffer_;                   // see NameOf
  std::vector<ListedDirectory> directories_;  // in the order listed
  std::unordered_map<std::size_t, Whole> whole_;  // by index in pending_; see Pending::directory
  // Why an entry cannot be added, and what its reason line names; by index in
  // pending_. Failures are few, so they are kept apart from the compact entries.
  struct Failure {
    std::wstring what;
    std::wstring reason;
  };
  std::unordered_map<std::size_t, Failure> failures_;
  std::size_t printed_ = 0;          // entries of pending_ whose line is printed
  std::uint64_t content_total_ = 0;  // sizes of the files printed so far
  std::unique_ptr<PackageStream> stream_;
  bool stream_opened_ = false;
  // The package's own files, which the walk leaves out: their leaves, to compare
  // names with, and their identities, to settle it.
  std::vector<std::wstring> own_leaves_;
  std::vector<FileIdentity> own_files_;
};

// The last component of a host path.
std::wstring LeafOfPath(const std::wstring& path) {
  const std::wstring::size_type cut = path.rfind(kPathSeparator);
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool SameLeaf(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  // Windows names ignore letter case; the identities decide in the end.
  if constexpr (kPathSeparator == L'\\') {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
  } else {
    return a == b;
  }
}

bool PackWalk::OpenOutput(const std::wstring& output, bool to_standard_output, bool overlap) {
  stream_ = std::make_unique<PackageStream>(overlap);
  if (to_standard_output) return stream_->OpenStandardOutputFile();
  if (!stream_->OpenOutput(output)) return false;
  for (const std::wstring* path : {&stream_->output().target(), &stream_->output().temporary()}) {
    FileIdentity identity;
    if (path->empty() || !GetFileIdentity(*path, &identity)) continue;
    own_leaves_.push_back(LeafOfPath(*path));
    own_files_.push_back(identity);
  }
  return true;
}

bool PackWalk::IsOwnOutput(const std::wstring& leaf, const std::wstring& full_path) const {
  bool named = false;
  for (const std::wstring& own : own_leaves_) named = named || SameLeaf(leaf, own);
  FileIdentity identity;
  if (!named || !GetFileIdentity(full_path, &identity)) return false;
  return std::find(own_files_.begin(), own_files_.end(), identity) != own_files_.end();
}

bool PackWalk::List() {
  std::vector<PendingDirectory> stack;
  stack.push_back({root_, std::wstring(), {}, std::wstring()});
  std::vector<std::wstring> files;
  std::vector<std::wstring> subdirectories;
  while (!stack.empty()) {
    PendingDirectory directory = std::move(stack.back());
    stack.pop_back();

    DirectoryId id;
    bool known = GetDirectoryId(directory.path, &id);
    if (known && std::find(directory.ancestors.begin(), directory.ancestors.end(), id) !=
                     directory.ancestors.end()) {
      continue;
    }

    files.clear();
    subdirectories.clear();
    if (!ListOne(directory, files, subdirectories)) return false;
    // Past kWhole directories (which no memory holds), entries are kept whole.
    const auto listed =
        static_cast<std::uint32_t>(std::min<std::size_t>(directories_.size(), kWhole));
    std::string utf8_name = WideToUtf8(directory.entry_path);
    // The conversion leaves room to spare, which a deep tree's long names add up.
    utf8_name.shrink_to_fit();
    directories_.push_back({directory.path, directory.entry_path, std::move(utf8_name)});

    std::wstring entry_path;
    std::wstring relative;
    for (const std::wstring& name : files) {
      // A file that can never be added ends the walk at its line.
      if (QueueEntry(directory, listed, name, JoinPath(directory.path, name), false, &entry_path,
                     &relative) == EntryResult::kFailed) {
        return false;
      }
    }

    std::vector<DirectoryId> ancestors = directory.ancestors;
    if (known) ancestors.push_back(id);
    for (const std::wstring& name : subdirectories) {
      std::wstring full_path = JoinPath(directory.path, name);
      // A directory that cannot be added is still walked.
      if (QueueEntry(directory, listed, name, full_path, true, &entry_path, &relative) ==
          EntryResult::kExcluded) {
        continue;
      }
      stack.push_back({std::move(full_path), std::move(entry_path), ancestors, relative});
    }
  }
  return true;
}

bool PackWalk::ListOne(const PendingDirectory& directory, std::vector<std::wstring>& files,
                       std::vector<std::wstring>& subdirectories) {
  if (ListDirectory(directory.path, files, subdirectories)) return true;
  const bool is_root = directory.entry_path.empty();
  if (is_root && !IsDirectory(directory.path)) {
    files.clear();
    subdirectories.clear();
    return true;
  }
  // The root has no relative path; only its full path names it.
  const HostError why = LastHostError();
  QueueFailed(is_root ? directory.path : directory.entry_path, true, directory.path, ReasonOf(why));
  return false;
}

void PackWalk::QueueFailed(std::wstring shown, bool ends_walk, std::wstring what,
                           std::wstring reason) {
  NoteFailure(pending_.size(), std::move(what), std::move(reason));
  whole_.emplace(pending_.size(), Whole{std::move(shown), std::wstring(), std::string()});
  Push(MakePending(Pending::Kind::kFailed, kWhole, ends_walk));
}

PackWalk::EntryResult PackWalk::QueueEntry(const PendingDirectory& parent, std::uint32_t directory,
                                           const std::wstring& leaf, const std::wstring& full_path,
                                           bool is_directory, std::wstring* entry_path,
                                           std::wstring* relative_out) {
  *relative_out = ChildRelativePath(root_, full_path, parent.path, parent.relative, leaf);
  const std::wstring& relative = *relative_out;
  if (relative.empty()) {
    // Never an entry under the empty name: the entry counts as one that cannot be
    // added, and only the full path can name it.
    *entry_path = full_path;
    QueueFailed(full_path, !is_directory, full_path, kReasonNoRelativePath);
    return EntryResult::kFailed;
  }
  if (IsExcluded(relative)) return EntryResult::kExcluded;
  if (!is_directory && IsOwnOutput(leaf, full_path)) {
    // Packing the package into itself would only ever grow it.
    PrintReasonLine(WideToUtf8(ToEntryPath(relative)), "left out: it is the package being written");
    return EntryResult::kExcluded;
  }

  *entry_path = ToEntryPath(relative);
  const std::string name = WideToUtf8(*entry_path);
  // A file's size is looked up once the walk is over (SizeFiles).
  Pending entry = MakePending(is_directory ? Pending::Kind::kDirectory : Pending::Kind::kFile,
                              directory, !is_directory);
  // Kept whole should the host's relative path ever differ from the one formed
  // from the directory and the leaf, or the leaf not survive its conversion.
  if (std::string_view leaf_name; IsFormed(directory, leaf, name, *entry_path, &leaf_name)) {
    entry.leaf = StoreLeaf(leaves_, leaf_name);
  } else {
    whole_.emplace(pending_.size(),
                   Whole{*entry_path, is_directory ? std::wstring() : full_path, name});
    entry.directory = kWhole;
  }
  Push(entry);
  return EntryResult::kQueued;
}

bool PackWalk::IsFormed(std::uint32_t directory, const std::wstring& leaf, const std::string& name,
                        const std::wstring& entry_path, std::string_view* leaf_name) const {
  if (directory == kWhole) return false;
  const ListedDirectory& parent = directories_[directory];
  return SplitFormedName(parent.name, parent.entry_path, leaf, name, entry_path, leaf_name);
}

SpelledName PackWalk::SpellingOf(std::size_t index) const {
  const Pending& entry = pending_[index];
  if (entry.directory == kWhole) return SpelledName{{}, whole_.at(index).name};
  return SpelledName{directories_[entry.directory].name, LeafAt(leaves_, entry.leaf)};
}

std::string_view PackWalk::NameOf(std::size_t index) {
  const SpelledName spelled = SpellingOf(index);
  name_buffer_.resize(spelled.size());
  spelled.CopyStart(name_buffer_.data(), name_buffer_.size());
  return name_buffer_;
}

std::wstring PackWalk::LeafOf(const Pending& entry) const {
  return Utf8ToWide(std::string(LeafAt(leaves_, entry.leaf)));
}

std::wstring PackWalk::ShownOf(std::size_t index) const {
  const Pending& entry = pending_[index];
  if (entry.directory == kWhole) return whole_.at(index).shown;
  const std::wstring& parent = directories_[entry.directory].entry_path;
  return parent.empty() ? LeafOf(entry) : parent + L"/" + LeafOf(entry);
}

std::wstring PackWalk::PathOf(std::size_t index) const {
  const Pending& entry = pending_[index];
  if (entry.directory == kWhole) return whole_.at(index).path;
  return JoinPath(directories_[entry.directory].path, LeafOf(entry));
}

void PackWalk::SizeFiles() {
  // The size now is only a guess at what the read will find; a file that cannot be
  // examined is left to its read. The lookups go to a few threads, as each costs a
  // walk of the file's path by the host.
  auto size_some = [this](std::size_t first, std::size_t step) {
    for (std::size_t i = first; i < pending_.size(); i += step) {
      Pending& entry = pending_[i];
      if (entry.kind() != Pending::Kind::kFile) continue;
      std::uint64_t size = 0;
      entry.size = PathFileSize(PathOf(i), &size) ? std::min(size, kSizeCap) : 0;
    }
  };
  constexpr std::size_t kFilesPerThread = 4096;
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::min(std::thread::hardware_concurrency(), 4u)),
                            pending_.size() / kFilesPerThread + 1);
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(size_some, t, threads);
    } catch (const std::system_error&) {
      // Without the thread, this one looks its files up below.
      size_some(t, threads);
    }
  }
  size_some(0, threads);
  for (std::thread& helper : helpers) helper.join();
}

std::vector<PackWalk::EntryIndex> PackWalk::NameOrderOf() {
  // Sorted by the first 16 bytes of each name as two numbers first, which keeps
  // the sort in a compact array; only names equal that far are compared whole.
  // Zeros pad a shorter name, and no name holds a zero byte, so a proper prefix
  // still comes first.
  struct Key {
    std::uint64_t high;
    std::uint64_t low;
    std::size_t index;
  };
  auto word = [](const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
  };
  std::vector<Key> keys;
  keys.reserve(pending_.size());
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].kind() == Pending::Kind::kFailed) continue;
    char start[16] = {};
    SpellingOf(i).CopyStart(start, sizeof start);
    const auto* bytes = reinterpret_cast<const unsigned char*>(start);
    keys.push_back(Key{word(bytes), word(bytes + 8), i});
  }
  // Both hold 16 bytes or more when the last of their equal 16 is no padding.
  auto whole_names_differ = [this](const Key& a, const Key& b) {
    return (a.low & 0xFF) != 0 ? CompareNames(SpellingOf(a.index), SpellingOf(b.index)) : 0;
  };
  // Equal names keep the walk's order, so the first one met is the one added.
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (const int order = whole_names_differ(a, b); order != 0) return order < 0;
    return a.index < b.index;
  });
  std::vector<EntryIndex> unique;
  unique.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const Key& key = keys[k];
    if (k > 0 && keys[k - 1].high == key.high && keys[k - 1].low == key.low &&
        whole_names_differ(keys[k - 1], key) == 0) {
      pending_[key.index].set_kind(Pending::Kind::kFailed);
      NoteFailure(key.index, ShownOf(key.index), kReasonDuplicate);
      continue;
    }
    unique.push_back(static_cast<EntryIndex>(key.index));
  }
  return unique;
}

bool PackWalk::PrintSettled() {
  for (; printed_ < pending_.size(); ++printed_) {
    Pending& line = pending_[printed_];
    bool added = false;
    switch (line.kind()) {
      case Pending::Kind::kFailed:
        break;
      case Pending::Kind::kDirectory:
        added = true;
        break;
      case Pending::Kind::kFile:
        if (!line.settled) return true;
        // The image lays every file out in a 32-bit area before any overlap is
        // found; the file that would take the total past it is refused.
        added = line.ok && line.size <= PackageWriter::kMaxContentTotal - content_total_;
        if (added) content_total_ += line.size;
        if (line.ok && !added) NoteFailure(printed_, ShownOf(printed_), kReasonContentTotal);
        break;
    }
    if (added) {
      if (!IsQuiet()) PrintWideLine("Add: ", ShownOf(printed_));
    } else {
      PrintWideLine("Add failed: ", ShownOf(printed_));
      const auto failure = failures_.find(printed_);
      if (line.too_large) {
        PrintReasonLine(WideToUtf8(ShownOf(printed_)),
                        "file of " + std::to_string(line.size) +
                            " bytes or more is over the package limit of 1 GiB");
      } else if (failure != failures_.end()) {
        PrintReason(failure->second.what, failure->second.reason);
      } else {
        PrintReason(ShownOf(printed_), kReasonUnknown);
      }
    }
    if (!added && line.ends_walk) return false;
  }
  return true;
}

bool PackWalk::Run(const std::wstring& output) {
  const bool listed = List();
  SizeFiles();
  // The file that would take the total past the image's 32-bit content area ends
  // the walk at its line; it and every entry after it in the walk are never read,
  // so a tree far too large is refused without reading it first. (A file that has
  // grown since is refused by its line too, once read.)
  std::size_t walk_end = pending_.size();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    Pending& entry = pending_[i];
    if (entry.kind() != Pending::Kind::kFile) continue;
    // A file larger than a whole package may be can never be added.
    entry.too_large = entry.size > kMaxPackageFileSize;
    if (entry.too_large || entry.size > PackageWriter::kMaxContentTotal - total) {
      entry.set_kind(Pending::Kind::kFailed);
      NoteFailure(i, ShownOf(i), kReasonContentTotal);
      walk_end = i;
      break;
    }
    total += entry.size;
  }
  std::vector<EntryIndex> order = NameOrderOf();
  if (walk_end < pending_.size()) {
    order.erase(std::remove_if(order.begin(), order.end(),
                               [walk_end](EntryIndex i) { return i > walk_end; }),
                order.end());
  }

  std::uint64_t expected = 0;
  std::size_t files = 0;
  for (const EntryIndex i : order) {
    expected += pending_[i].size;
    if (pending_[i].kind() == Pending::Kind::kFile) ++files;
  }
  // A package that cannot be started is reported when saving, after the walk's
  // lines, as a failed save.
  stream_opened_ = stream_->Open(output, expected, files);

  // The short files first, so that the layout knows them all before it starts;
  // they are few bytes and are held until their turn. Then the other files, each
  // in name order.
  // A large file is read in its turn straight into the content area's end, by
  // the thread that places it, and so is never held twice; with the overlap search
  // off nothing keeps the bytes, and the readers read every file.
  constexpr std::uint64_t kReadInPlaceFrom = std::uint64_t{4} << 20;
  std::size_t reads = 0;
  for (const EntryIndex i : order) {
    Pending& entry = pending_[i];
    if (entry.kind() != Pending::Kind::kFile) continue;
    entry.early = entry.size >= ShortNeedles::kMinSize && entry.size <= ShortNeedles::kMaxSize;
    entry.in_place = stream_->keeps_content() && entry.size >= kReadInPlaceFrom;
    if (!entry.in_place) ++reads;
  }
  std::size_t read_cursor = 0;
  bool reading_early = true;
  auto next_read = [&] {
    for (;; ++read_cursor) {
      if (read_cursor == order.size()) {
        reading_early = false;
        read_cursor = 0;
      }
      const Pending& entry = pending_[order[read_cursor]];
      if (entry.kind() == Pending::Kind::kFile && !entry.in_place && entry.early == reading_early) {
        return order[read_cursor++];
      }
    }
  };

  // Files are handed to the readers a window at a time, so that only the files
  // about to be read are queued, and the readers form each path just before they
  // read the file, so that only the paths being read are held.
  ReadAhead reader(ReadAhead::DefaultThreads(), [this](std::size_t i) { return PathOf(i); });
  constexpr std::size_t kSubmitAhead = 8192;
  std::size_t submitted = 0;
  std::size_t taken = 0;
  // Handed over in batches, so that the submissions waiting for a flush stay few.
  constexpr std::size_t kFlushEvery = 1024;
  auto submit_ahead = [&] {
    const std::size_t goal = std::min(reads, taken + kSubmitAhead);
    if (submitted >= goal) return;
    while (submitted < goal) {
      const std::size_t i = next_read();
      reader.SubmitKey(i, pending_[i].size);
      if (++submitted % kFlushEvery == 0) reader.Flush();
    }
    reader.Flush();
  };
  submit_ahead();

  // Once an entry has failed, nothing more goes into the package; the reads still
  // settle the entries before it in the walk's order.
  bool adding = walk_end == pending_.size();
  auto take = [&](std::size_t i, FileBytes* bytes) {
    Pending& file = pending_[i];
    FileReadError error;
    file.ok = reader.Take(bytes, &error);
    if (!file.ok) NoteFailure(i, PathOf(i), ReasonOf(error));
    file.size = bytes->size();
    file.settled = true;
    if (!file.ok) adding = false;
    if (++taken + kSubmitAhead / 2 > submitted) submit_ahead();
  };
  // The early files, taken in name order, wait here for their turn in it.
  std::deque<FileBytes> held;
  for (const EntryIndex i : order) {
    if (pending_[i].kind() != Pending::Kind::kFile || !pending_[i].early) continue;
    FileBytes bytes;
    take(i, &bytes);
    if (adding) stream_->Expect(bytes);
    held.push_back(std::move(bytes));
  }
  if (!PrintSettled()) return false;
  for (const EntryIndex i : order) {
    Pending& entry = pending_[i];
    if (entry.kind() == Pending::Kind::kDirectory) {
      if (adding) adding = stream_->AddDirectory(NameOf(i));
      continue;
    }
    if (entry.in_place) {
      bool read = false;
      std::uint32_t size = 0;
      FileReadError error;
      if (adding) {
        adding = stream_->AddFileFrom(NameOf(i), PathOf(i), &read, &size, &error);
      } else {
        FileBytes bytes;
        read = ReadFileBytes(PathOf(i), &bytes, &error);
        size = bytes.size();
      }
      if (!read) NoteFailure(i, PathOf(i), ReasonOf(error));
      entry.ok = read;
      entry.size = size;
      entry.settled = true;
      if (!PrintSettled()) return false;
      continue;
    }
    FileBytes bytes;
    if (entry.early) {
      bytes = std::move(held.front());
      held.pop_front();
    } else {
      take(i, &bytes);
    }
    if (adding) adding = stream_->AddFile(NameOf(i), std::move(bytes));
    if (!PrintSettled()) return false;
  }
  if (!PrintSettled()) return false;
  return listed;
}

}  // namespace

std::int32_t RunPack(const Options& options) {
  std::wstring root = FullPath(AnsiToWide(options.input));
  const bool to_standard_output = IsStandardStream(options.output);
  std::wstring output =
      to_standard_output ? AnsiToWide(options.output) : FullPath(AnsiToWide(options.output));
  // Possible only when -h ended the parse before its checks.
  if (root.empty() || output.empty()) {
    PrintCp936Text(kNoValidArgumentsMessage);
    PrintText(kUsageHintMessage);
    PrintReason(L"-c", kReasonMissingPaths);
    return -1;
  }
  // A package is bytes for a program, never for a person's screen.
  if (to_standard_output && FileIsTerminal(StandardOutputFile())) {
    PrintWideLine("Save failed: ", output);
    PrintReason(output, kReasonTerminal);
    return -1;
  }

  // Compiled once for the whole walk; a pattern that is refused ends the task
  // before anything is added. An empty pattern excludes nothing, as none given.
  ExcludePatterns exclude;
  for (const std::string& pattern : options.excludes) {
    if (pattern.empty()) continue;
    std::string reason;
    if (!exclude.Add(pattern, &reason)) {
      PrintText("Bad exclude pattern: ");
      PrintText(pattern);
      PrintText("\n");
      PrintReasonLine("--exclude=" + pattern, reason);
      return -1;
    }
  }

  // Disarms the removal of the temporary file on an interruption once the walk
  // (and with it the temporary file) is gone.
  // NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): one object, never copied
  struct Disarm {
    ~Disarm() { KeepOnInterrupt(); }
  } disarm;
  PackWalk walk(root, exclude);
  if (!IsQuiet()) {
    PrintWideLine("input:  ", root);
    PrintWideLine("output: ", output);
    PrintText("=================\n");
  }
  // A mistyped input would otherwise give an empty package and a success.
  if (const PathKind kind = GetPathKind(root); kind != PathKind::kDirectory) {
    PrintWideLine("Add failed: ", root);
    PrintReasonLine(WideToUtf8(root),
                    kind == PathKind::kMissing ? "no such directory" : "not a directory");
    return -1;
  }
  if (!walk.OpenOutput(output, to_standard_output, !options.disableOverlap)) {
    PrintWideLine("Save failed: ", output);
    PrintReason(output, walk.SaveReason());
    return -1;
  }
  // An interruption from here on leaves no temporary file behind.
  if (!walk.temporary().empty()) RemoveOnInterrupt(walk.temporary());
  if (!walk.Run(output)) return -1;
  if (!IsQuiet()) PrintText("===============\n");

  // The package may go to standard output itself (/dev/stdout, a pipe): the lines
  // printed so far come before it.
  FlushStandardOutput();
  if (!walk.Finish()) {
    PrintWideLine("Save failed: ", output);
    PrintReason(output, walk.SaveReason());
    return -1;
  }
  if (!IsQuiet()) PrintText("Pack success\n");
  return 0;
}

}  // namespace zzd
