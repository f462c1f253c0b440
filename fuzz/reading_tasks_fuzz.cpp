// The three tasks that read packages (RunList, RunExtract, RunExtractFile) on
// images built by hand from the input, with arbitrary records and names: names
// with "..", leading separators, colons, NULs, deep chains, duplicates and ranges
// outside their section; content ranges anywhere, shared, or absent with a size;
// unknown item types; records in any order; bare or in a scrambled container.
//
// Every task runs inside a scratch tree made once per process:
//
//   root/keep            root/a/keep            root/a/b/keep
//   root/a/b/package     (the package)
//   root/a/b/out/        (the extract target; made beforehand or not, by the input)
//   root/a/b/x/y/file    (the extract-file output, when one is given)
//
// After the tasks, nothing in the tree but out/ and x/ may have been created,
// removed or changed, and whatever a task reports as a success must be true: the
// list prints every record, extract leaves every file with its content, and
// extract-file writes the bytes of an item of the name asked for. out/ and x/ are
// removed again before the next input.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"
#include "index_image/hand_image.h"
#include "index_image/image_format.h"
#include "package/hand_container.h"
#include "tools/ZoZazuDade/options.h"
#include "tools/ZoZazuDade/tasks.h"

namespace zzd {
namespace {

namespace fs = std::filesystem;
using fuzz::Bytes;
using fuzz::InputReader;

struct Scratch {
  std::string root;
  std::string work;     // root/a/b
  std::string package;  // work/package
  std::string out;      // work/out
  std::string written;  // work/x: everything extract-file may make
  std::string file;     // work/x/y/file
};
Scratch g_scratch;

// Flags of the input's first byte.
constexpr std::uint8_t kContainer = 1 << 0;
constexpr std::uint8_t kOutExists = 1 << 1;
constexpr std::uint8_t kExtractFileOutput = 1 << 2;
constexpr std::uint8_t kLookUpRecordName = 1 << 3;
constexpr std::uint8_t kSortRecords = 1 << 4;

constexpr std::size_t kMaxRecords = 24;

// One item record as it goes into the image.
struct Record {
  std::uint32_t type;
  std::string name;  // what the name range holds, when it is inside "names"
  bool raw_name;     // the name range was taken from the input
  bool near_names;   // a raw range brought near the names laid out
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  std::uint32_t content_offset = kNoContent;
  std::uint32_t content_size = 0;
};

// The records as the input made them, with the bodies they point into.
struct FuzzImage {
  std::vector<Record> records;
  Bytes content;
  Bytes names;
  Bytes bytes;
};

std::string NameFromInput(InputReader& input, const std::vector<Record>& records) {
  static const char* const kComponents[] = {"..", ".", "a", "b", "", "c:", "\\", "x.txt"};
  const std::uint8_t mode = input.Byte();
  switch (mode % 8) {
    case 4: {  // a deep chain a/a/a/...
      std::string name;
      // Up to 512 levels: deep enough for any fault of depth, shallow enough to
      // make and remove quickly.
      const std::size_t depth = input.Byte() * std::size_t{2} + 1;
      for (std::size_t i = 0; i < depth; ++i) name += "a/";
      name.pop_back();
      return name;
    }
    case 5: {  // components that matter to paths
      std::string name;
      const int count = input.Byte() % 6 + 1;
      for (int i = 0; i < count; ++i) {
        if (i > 0) name += '/';
        name += kComponents[input.Byte() % (sizeof kComponents / sizeof kComponents[0])];
      }
      return name;
    }
    case 7:  // the name of an earlier record
      if (!records.empty()) return records[input.Byte() % records.size()].name;
      [[fallthrough]];
    default: {
      const Bytes bytes = input.Take(input.Byte());
      return std::string(bytes.begin(), bytes.end());
    }
  }
}

void AddContent(InputReader& input, FuzzImage& image, Record& record) {
  const std::uint8_t mode = input.Byte();
  switch (mode % 7) {
    case 0:  // none
      break;
    case 1: {  // bytes from the input
      const Bytes bytes = input.Take(input.Byte());
      if (bytes.empty()) break;
      record.content_offset = static_cast<std::uint32_t>(image.content.size());
      record.content_size = static_cast<std::uint32_t>(bytes.size());
      image.content.insert(image.content.end(), bytes.begin(), bytes.end());
      break;
    }
    case 2: {  // the range of an earlier record
      if (image.records.empty()) break;
      const Record& earlier = image.records[input.Byte() % image.records.size()];
      record.content_offset = earlier.content_offset;
      record.content_size = earlier.content_size;
      break;
    }
    case 3:  // any range
      record.content_offset = input.Fixed32();
      record.content_size = input.Fixed32();
      break;
    case 4:  // no content, but a size
      record.content_size = input.Fixed32() | 1;
      break;
    case 5: {  // a range near the content so far: often ending at its end or one past
      const auto size = static_cast<std::uint32_t>(image.content.size());
      record.content_offset = input.Fixed32() % (size + 1);
      record.content_size = input.Fixed32() % (size - record.content_offset + 2);
      break;
    }
    default: {  // a run of one byte
      const std::size_t length = input.Fixed16() % 8192 + 1;
      record.content_offset = static_cast<std::uint32_t>(image.content.size());
      record.content_size = static_cast<std::uint32_t>(length);
      image.content.insert(image.content.end(), length, input.Byte());
      break;
    }
  }
}

// Sections in the order the builder writes them; the records as the input gives them.
FuzzImage BuildImage(InputReader& input, std::uint8_t flags) {
  FuzzImage image;
  const std::size_t count = input.Byte() % (kMaxRecords + 1);
  for (std::size_t i = 0; i < count && !input.empty(); ++i) {
    Record record;
    const std::uint8_t type = input.Byte();
    record.type = type % 4 == 1 ? kItemTypeDirectory : type % 4 == 2 ? input.Byte() : kItemTypeFile;
    const std::uint8_t name_kind = input.Byte() % 16;
    record.raw_name = name_kind == 0 || name_kind == 15;
    record.near_names = name_kind == 15;
    if (record.raw_name) {
      record.name_offset = input.Fixed32();
      record.name_length = input.Fixed32();
    } else {
      record.name = NameFromInput(input, image.records);
    }
    AddContent(input, image, record);
    image.records.push_back(std::move(record));
  }
  if (flags & kSortRecords) {
    std::stable_sort(
        image.records.begin(), image.records.end(), [](const Record& a, const Record& b) {
          return std::lexicographical_compare(
              a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
              });
        });
  }
  for (Record& record : image.records) {
    if (record.raw_name) continue;
    record.name_offset = static_cast<std::uint32_t>(image.names.size());
    record.name_length = static_cast<std::uint32_t>(record.name.size());
    image.names.insert(image.names.end(), record.name.begin(), record.name.end());
  }
  // A raw range: as the input gives it, or brought near the names laid out, so
  // that it often ends exactly at their end or one byte past it.
  for (Record& record : image.records) {
    if (!record.raw_name) continue;
    const auto names_size = static_cast<std::uint32_t>(image.names.size());
    if (record.near_names) {
      record.name_offset %= names_size + 1;
      record.name_length %= names_size - record.name_offset + 2;
    }
    const std::uint64_t end = std::uint64_t{record.name_offset} + record.name_length;
    if (end <= names_size) {
      record.name.assign(image.names.begin() + record.name_offset, image.names.begin() + end);
    }
  }

  // The bytes, through the tests' image writer and so the format's own encoders.
  test_support::HandImage hand;
  hand.content.assign(image.content.begin(), image.content.end());
  hand.names.assign(image.names.begin(), image.names.end());
  for (std::size_t i = 0; i < image.records.size(); ++i) {
    const Record& record = image.records[i];
    hand.name_index.push_back(
        NameIndexRecord{record.name_offset, record.name_length, static_cast<std::uint32_t>(i)});
    ItemRecord item;
    item.content_offset = record.content_offset;
    item.content_size = record.content_size;
    item.name_offset = record.name_offset;
    item.name_length = record.name_length;
    item.item_type = record.type;
    hand.items.push_back(item);
  }
  hand.DescribeSections();
  image.bytes = hand.Encode();
  return image;
}

// The file bytes of a package holding the image, bare or in a container.
Bytes PackageBytes(const Bytes& image, std::uint8_t flags, std::uint8_t key) {
  if (!(flags & kContainer)) return image;
  return test_support::HandContainer(image, key);
}

// Whether a record can be read whole: its name and content ranges lie inside their
// sections, and it does not promise content that it does not have.
bool Readable(const FuzzImage& image, const Record& record) {
  if (std::uint64_t{record.name_offset} + record.name_length > image.names.size()) return false;
  if (record.content_offset == kNoContent) return record.content_size == 0;
  return std::uint64_t{record.content_offset} + record.content_size <= image.content.size();
}

std::string ContentOf(const FuzzImage& image, const Record& record) {
  if (record.content_offset == kNoContent) return std::string();
  return std::string(image.content.begin() + record.content_offset,
                     image.content.begin() + record.content_offset + record.content_size);
}

bool KnownType(const Record& record) {
  return record.type == kItemTypeFile || record.type == kItemTypeDirectory;
}

// Where extract puts a name below out/: empty and "." components dropped.
std::string Normalised(const std::string& name) {
  std::string path;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (!path.empty()) path += '/';
      path += component;
    }
    start = end + 1;
  }
  return path;
}

// What lies below the root, by path relative to it, except out/ and x/ (the places
// the tasks may write): "d<mode>" for a directory, "f<mode> <bytes>" for a file,
// "l" for anything else.
using Tree = std::map<std::string, std::string>;

void Snapshot(const std::string& directory, const std::string& relative, Tree* tree) {
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    if (path == g_scratch.out || path == g_scratch.written) continue;
    const std::string name = relative + "/" + it->path().filename().string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      (*tree)[name] = "?";
    } else if (S_ISDIR(info.st_mode)) {
      (*tree)[name] = "d" + std::to_string(info.st_mode);
      Snapshot(path, name, tree);
    } else if (S_ISREG(info.st_mode)) {
      const Bytes bytes = fuzz::ReadBytes(path);
      (*tree)[name] =
          "f" + std::to_string(info.st_mode) + " " + std::string(bytes.begin(), bytes.end());
    } else {
      (*tree)[name] = "l";
    }
  }
  ZZD_FUZZ_CHECK(!error);
}

Tree Outside() {
  Tree tree;
  Snapshot(g_scratch.root, "", &tree);
  return tree;
}

void RemoveWritten() {
  std::error_code error;
  fs::remove_all(g_scratch.out, error);
  ZZD_FUZZ_CHECK(!error);
  fs::remove_all(g_scratch.written, error);
  ZZD_FUZZ_CHECK(!error);
}

Options MakeOptions(TaskKind task) {
  Options options;
  options.task = task;
  ZZD_FUZZ_CHECK(CopyBounded(options.input, sizeof options.input, g_scratch.package.c_str()));
  return options;
}

template <typename Task>
std::int32_t RunQuietly(Task task, const Options& options, std::string* output) {
  fuzz::CapturedOutput captured;
  const std::int32_t result = task(options);
  *output = captured.Finish();
  return result;
}

// The "[d]: " or "[f]: " line that the tasks print for a record; the name prints
// up to its first NUL.
std::string ItemLine(const Record& record) {
  return (record.type == kItemTypeDirectory ? "[d]: " : "[f]: ") +
         record.name.substr(0, record.name.find('\0')) + "\n";
}

void CheckList(const FuzzImage& image) {
  std::string output;
  const std::int32_t result = RunQuietly(RunList, MakeOptions(kTaskList), &output);
  ZZD_FUZZ_CHECK(result == 0 || result == -1);
  if (result != 0) return;
  // A successful list has read every record and printed each known one.
  std::string expected;
  for (const Record& record : image.records) {
    ZZD_FUZZ_CHECK(Readable(image, record));
    if (KnownType(record)) expected += ItemLine(record);
  }
  ZZD_FUZZ_CHECK(output == expected);
}

void CheckExtract(const FuzzImage& image) {
  Options options = MakeOptions(kTaskExtract);
  ZZD_FUZZ_CHECK(CopyBounded(options.output, sizeof options.output, g_scratch.out.c_str()));
  std::string output;
  const std::int32_t result = RunQuietly(RunExtract, options, &output);
  ZZD_FUZZ_CHECK(result == 0 || result == -1);
  if (result != 0) return;
  // A successful extract has read and printed every record and left each file and
  // directory whose place no other record shares.
  std::map<std::string, int> uses;
  std::string expected = "Item Count = " + std::to_string(image.records.size()) + "\n";
  for (const Record& record : image.records) {
    ZZD_FUZZ_CHECK(Readable(image, record));
    if (!KnownType(record)) continue;
    ++uses[Normalised(record.name)];
    expected += ItemLine(record);
  }
  ZZD_FUZZ_CHECK(output == expected + "Extract success\n");
  for (const Record& record : image.records) {
    const std::string place = Normalised(record.name);
    if (!KnownType(record) || place.empty() || uses[place] != 1) continue;
    const std::string path = g_scratch.out + "/" + place;
    struct stat info;
    ZZD_FUZZ_CHECK(lstat(path.c_str(), &info) == 0);
    if (record.type == kItemTypeDirectory) {
      ZZD_FUZZ_CHECK(S_ISDIR(info.st_mode));
    } else {
      ZZD_FUZZ_CHECK(S_ISREG(info.st_mode));
      const Bytes bytes = fuzz::ReadBytes(path);
      ZZD_FUZZ_CHECK(std::string(bytes.begin(), bytes.end()) == ContentOf(image, record));
    }
  }
}

void CheckExtractFile(const FuzzImage& image, std::uint8_t flags, InputReader& input) {
  Options options = MakeOptions(kTaskExtractFile);
  if (flags & kExtractFileOutput) {
    ZZD_FUZZ_CHECK(CopyBounded(options.output, sizeof options.output, g_scratch.file.c_str()));
  }
  std::string key;
  if ((flags & kLookUpRecordName) && !image.records.empty()) {
    key = image.records[input.Byte() % image.records.size()].name;
  } else {
    const Bytes bytes = input.Take(input.Byte() % 16);
    key.assign(bytes.begin(), bytes.end());
  }
  key = key.substr(0, std::min(key.find('\0'), sizeof options.name - 1));
  ZZD_FUZZ_CHECK(CopyBounded(options.name, sizeof options.name, key.c_str()));
  std::string output;
  const std::int32_t result = RunQuietly(RunExtractFile, options, &output);
  ZZD_FUZZ_CHECK(result == 0 || result == -1);
  if (result != 0) return;
  if (!(flags & kExtractFileOutput)) {
    // Without an output file, what it prints is that of an item of that name.
    bool explained = false;
    for (const Record& record : image.records) {
      if (record.name != key || !Readable(image, record)) continue;
      std::string expected = "Extract success\n";
      if (record.type == kItemTypeDirectory) {
        expected = ItemLine(record) + expected;
      } else if (record.type == kItemTypeFile) {
        expected = key +
                   "\nsize: " + std::to_string(static_cast<std::int32_t>(record.content_size)) +
                   "\n" + expected;
      }
      explained |= output == expected;
    }
    ZZD_FUZZ_CHECK(explained);
    return;
  }
  struct stat info;
  if (lstat(g_scratch.file.c_str(), &info) != 0) {
    // Nothing written: only a directory item of that name, or one of a type that
    // is neither file nor directory, explains a success.
    bool explained = false;
    for (const Record& record : image.records) {
      explained |= record.type != kItemTypeFile && record.name == key;
    }
    ZZD_FUZZ_CHECK(explained);
    return;
  }
  // The bytes written are those of a readable file item of exactly that name.
  const Bytes bytes = fuzz::ReadBytes(g_scratch.file);
  const std::string written(bytes.begin(), bytes.end());
  bool matched = false;
  for (const Record& record : image.records) {
    matched |= record.type == kItemTypeFile && record.name == key && Readable(image, record) &&
               ContentOf(image, record) == written;
  }
  ZZD_FUZZ_CHECK(matched);
}

}  // namespace
}  // namespace zzd

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using zzd::g_scratch;
  g_scratch.root = zzd::fuzz::MakeScratchDirectory("zzd_reading_tasks_fuzz");
  if (g_scratch.root.empty()) return 1;
  g_scratch.work = g_scratch.root + "/a/b";
  g_scratch.package = g_scratch.work + "/package";
  g_scratch.out = g_scratch.work + "/out";
  g_scratch.written = g_scratch.work + "/x";
  g_scratch.file = g_scratch.written + "/y/file";
  std::filesystem::create_directories(g_scratch.work);
  const std::uint8_t keep[] = {'k', 'e', 'e', 'p'};
  for (const std::string& directory : {g_scratch.root, g_scratch.root + "/a", g_scratch.work}) {
    if (!zzd::fuzz::WriteBytes(directory + "/keep", keep, sizeof keep)) return 1;
  }
  std::atexit([] {
    std::error_code error;
    std::filesystem::remove_all(zzd::g_scratch.root, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zzd::g_scratch;
  zzd::fuzz::InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  const std::uint8_t key = input.Byte();
  const zzd::FuzzImage image = zzd::BuildImage(input, flags);
  const zzd::Bytes package = zzd::PackageBytes(image.bytes, flags, key);
  ZZD_FUZZ_CHECK(zzd::fuzz::WriteBytes(g_scratch.package, package.data(), package.size()));
  if (flags & zzd::kOutExists) std::filesystem::create_directory(g_scratch.out);

  const zzd::Tree before = zzd::Outside();
  zzd::CheckList(image);
  ZZD_FUZZ_CHECK(zzd::Outside() == before);
  zzd::CheckExtract(image);
  ZZD_FUZZ_CHECK(zzd::Outside() == before);
  zzd::CheckExtractFile(image, flags, input);
  ZZD_FUZZ_CHECK(zzd::Outside() == before);
  zzd::RemoveWritten();
  return 0;
}
