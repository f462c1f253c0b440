// PackageReader opened from every kind of source (paths in their three forms,
// borrowed and copied memory, descriptors), the reasons of failed opens, and the
// in-place lookups that several threads may share.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "index_image/hand_image.h"
#include "package/hand_container.h"
#include "package/package_reader.h"
#include "package/package_test_support.h"

namespace zzd {
namespace {

using test_support::Bytes;
using test_support::CloseDescriptor;
using test_support::ContainerHeaderFor;
using test_support::HandContainer;
using test_support::HandEntry;
using test_support::HandImage;
using test_support::OpenForReading;
using Kind = PackageError::Kind;

// Moves the descriptor's position, so that a reader that relied on it would miss.
void MoveDescriptor(int descriptor, long to) {
#ifdef _WIN32
  // A failed ASSERT returns from this helper only. The test is marked as failed, but its caller
  // runs on.
  ASSERT_EQ(::_lseek(descriptor, to, SEEK_SET), to);
#else
  ASSERT_EQ(::lseek(descriptor, to, SEEK_SET), to);
#endif
}

// Directory "d", files "d/x" and "e" (empty), and "f" whose content is "hello".
const std::vector<HandEntry>& SampleEntries() {
  // The order matters: tests address "d/x" as entry 1 and "f" as entry 3. Type 2 marks the
  // directory and type 1 the files.
  static const std::vector<HandEntry> entries = {
      {"d", 2, ""}, {"d/x", 1, "xyz"}, {"e", 1, ""}, {"f", 1, "hello"}};
  return entries;
}

// Every entry as "name type size content", in the order EntryAt gives them.
std::vector<std::string> Entries(const PackageReader& reader) {
  std::vector<std::string> seen;
  PackageEntry entry;
  // EntryAt refuses a damaged entry just as it refuses an index past the end, so damage shows up
  // as a shorter list in the comparison.
  for (std::uint32_t i = 0; reader.EntryAt(i, &entry); ++i) {
    EXPECT_EQ(entry.index, i);
    // Null data is printed as "-", which keeps it apart from a valid pointer with size 0, printed
    // as nothing.
    const std::string content =
        entry.data == nullptr ? "-"
                              : std::string(reinterpret_cast<const char*>(entry.data), entry.size);
    seen.push_back(std::string(entry.name) + " " + std::to_string(entry.type) + " " +
                   std::to_string(entry.size) + " " + content);
  }
  return seen;
}

const std::vector<std::string>& SampleSeen() {
  // The empty file "e" has null data just like the directory "d"; only the type tells them apart.
  static const std::vector<std::string> seen = {"d 2 0 -", "d/x 1 3 xyz", "e 1 0 -", "f 1 5 hello"};
  return seen;
}

class PackageReaderSourcesTest : public test_support::ScratchDirTest {
 protected:
  std::string Write(const Bytes& bytes) {
    std::string name = "p";
    // Each call takes a new name, p0, p1 and so on, so a later package does not overwrite a file
    // that an earlier reader may still have mapped.
    name += std::to_string(files_++);
    std::string path = Path(name);
    test_support::WriteBytes(path, bytes);
    return path;
  }

  int files_ = 0;
};

// One way of opening a package that lies in a file at path, holding bytes.
struct Source {
  const char* what;
  // Gets the package both as a file and as bytes and uses whichever form it needs. For the
  // borrowing source, the bytes must outlive the reader. The reason of the open goes to the last
  // argument, on success too.
  std::function<bool(PackageReader&, const std::string& path, const Bytes& bytes, PackageError*)>
      open;
};

// ReadMode::kMap is left out, because it refuses scrambled containers and the tests that loop over
// this list expect the same answer from every source.
const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      {"wide path in memory",
       [](PackageReader& r, const std::string& p, const Bytes&, PackageError* e) {
         // This form has no error parameter, so the reason is fetched from error() afterwards,
         // whatever the result. Passing false loads the file into memory; true would ask for a
         // mapping.
         const bool ok = r.Open(test_support::Wide(p), false);
         *e = r.error();
         return ok;
       }},
      {"filesystem path, copy",
       [](PackageReader& r, const std::string& p, const Bytes&, PackageError* e) {
         return r.Open(std::filesystem::path(p), ReadMode::kCopy, e);
       }},
      {"string_view path, map or copy",
       [](PackageReader& r, const std::string& p, const Bytes&, PackageError* e) {
         return r.Open(std::string_view(p), ReadMode::kMapOrCopy, e);
       }},
      {"char path, map or copy",
       [](PackageReader& r, const std::string& p, const Bytes&, PackageError* e) {
         return r.Open(p.c_str(), ReadMode::kMapOrCopy, e);
       }},
      {"borrowed memory", [](PackageReader& r, const std::string&, const Bytes& b,
                             PackageError* e) { return r.OpenMemory(b.data(), b.size(), e); }},
      {"copied memory", [](PackageReader& r, const std::string&, const Bytes& b,
                           PackageError* e) { return r.OpenCopy(b.data(), b.size(), e); }},
      {"descriptor, copy",
       [](PackageReader& r, const std::string& p, const Bytes&, PackageError* e) {
         // The descriptor is closed before the test looks at an entry, so the reader must have all
         // it needs from it by the time OpenDescriptor returns. The result is kept in a variable
         // to let the close come first.
         const int fd = OpenForReading(p);
         const bool ok = r.OpenDescriptor(fd, ReadMode::kCopy, e);
         CloseDescriptor(fd);
         return ok;
       }},
      {"descriptor, map or copy",
       [](PackageReader& r, const std::string& p, const Bytes&, PackageError* e) {
         const int fd = OpenForReading(p);
         const bool ok = r.OpenDescriptor(fd, ReadMode::kMapOrCopy, e);
         // Here the reader may hold a mapping, which stays valid after the descriptor is closed.
         CloseDescriptor(fd);
         return ok;
       }},
  };
  return sources;
}

// The bytes a package source hands over (the test keeps them alive, as the
// borrowing source requires) for a bare image, a plain and a scrambled container.
TEST_F(PackageReaderSourcesTest, EverySourceReadsBareAndContainedPackages) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  const struct {
    const char* what;
    Bytes bytes;
  } packages[] = {{"bare", image},
                  {"container", HandContainer(image, 0)},
                  {"scrambled", HandContainer(image, 0x5A)}};
  for (const auto& package : packages) {
    const std::string path = Write(package.bytes);
    for (const Source& source : Sources()) {
      // Declared before the reader and therefore destroyed after it, as the borrowing source
      // needs. It is also the copy that the last check compares with the original bytes.
      const Bytes kept = package.bytes;
      PackageReader reader;
      PackageError error;
      // Starts from a wrong reason, so that kNone below proves that a successful open clears what
      // the caller's error held.
      error.kind = Kind::kReopened;
      ASSERT_TRUE(source.open(reader, path, kept, &error))
          << source.what << ", " << package.what << ": " << PackageErrorText(error);
      EXPECT_EQ(error.kind, Kind::kNone) << source.what;
      EXPECT_EQ(reader.error().kind, Kind::kNone) << source.what;
      EXPECT_EQ(reader.Count(), 4) << source.what;
      EXPECT_EQ(Entries(reader), SampleSeen()) << source.what << ", " << package.what;
      // The borrowed bytes stay as the caller gave them, the scrambled ones too.
      EXPECT_EQ(kept, package.bytes) << source.what << ", " << package.what;
    }
  }
}

// The same file is refused with kMap, and by the wide form with true, yet opens with kMapOrCopy. A
// caller that cannot know whether a package is scrambled should therefore ask for kMapOrCopy.
TEST_F(PackageReaderSourcesTest, OnlyTheMappedModeRefusesAScrambledContainer) {
  const std::string path = Write(HandContainer(HandImage(SampleEntries()).Encode(), 0x5A));
  PackageReader mapped;
  PackageError error;
  EXPECT_FALSE(mapped.Open(path, ReadMode::kMap, &error));
  EXPECT_EQ(error.kind, Kind::kScrambledMapping);
  PackageReader old_form;
  EXPECT_FALSE(old_form.Open(test_support::Wide(path), true));
  EXPECT_EQ(old_form.error().kind, Kind::kScrambledMapping);
  PackageReader either;
  ASSERT_TRUE(either.Open(path, ReadMode::kMapOrCopy, &error));
  EXPECT_EQ(Entries(either), SampleSeen());
  EXPECT_TRUE(either.Intact());
}

TEST_F(PackageReaderSourcesTest, BorrowedMemoryIsUsedInPlaceAndCopiedMemoryIsNot) {
  Bytes bytes = HandImage(SampleEntries()).Encode();
  // A half-open range: the address just past the last byte counts as outside.
  const auto inside = [&bytes](const std::uint8_t* p) {
    return p >= bytes.data() && p < bytes.data() + bytes.size();
  };
  PackageReader borrowed;
  ASSERT_TRUE(borrowed.OpenMemory(bytes.data(), bytes.size()));
  PackageReader copied;
  ASSERT_TRUE(copied.OpenCopy(bytes.data(), bytes.size()));
  PackageEntry in_place;
  PackageEntry in_copy;
  ASSERT_TRUE(borrowed.FindEntry("f", &in_place));
  ASSERT_TRUE(copied.FindEntry("f", &in_copy));
  EXPECT_TRUE(inside(in_place.data));
  // The name is a view into the image too, so it lives only as long as the caller's bytes, just
  // like the data.
  EXPECT_TRUE(inside(reinterpret_cast<const std::uint8_t*>(in_place.name.data())));
  EXPECT_FALSE(inside(in_copy.data));
  // The copy does not see later changes of the caller's bytes; the borrower does.
  for (std::uint8_t& byte : bytes) {
    // This changes every 'h' in the image, whatever it belongs to, so both lookups are done
    // beforehand and only the pointers they returned are read afterwards.
    if (byte == 'h') byte = 'j';
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in_place.data), in_place.size), "jello");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in_copy.data), in_copy.size), "hello");
}

TEST_F(PackageReaderSourcesTest, DescriptorIsReadFromItsStartAndLeftOpen) {
  const std::string path = Write(HandContainer(HandImage(SampleEntries()).Encode(), 0x21));
  for (const ReadMode mode : {ReadMode::kCopy, ReadMode::kMapOrCopy}) {
    const int fd = OpenForReading(path);
    ASSERT_GE(fd, 0);
    // With the position at 100, a reader that read on from there would miss the container header
    // at byte 0.
    MoveDescriptor(fd, 100);
    PackageReader reader;
    PackageError error;
    ASSERT_TRUE(reader.OpenDescriptor(fd, mode, &error)) << PackageErrorText(error);
    // Still open: the caller's to read from and to close.
    char byte = 0;
#ifdef _WIN32
    EXPECT_EQ(::_lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(::_read(fd, &byte, 1), 1);
#else
    // pread takes its own offset, so it works wherever the open left the position. The Windows
    // branch has to seek to 0 first.
    EXPECT_EQ(::pread(fd, &byte, 1, 0), 1);
#endif
    // The first letter of the container's magic, "HLVQ".
    EXPECT_EQ(byte, 'H');
    CloseDescriptor(fd);
    // Runs after the close on purpose: the entries must not depend on the descriptor any more.
    EXPECT_EQ(Entries(reader), SampleSeen());
  }
  // A plain package mapped through a descriptor outlives the descriptor too.
  const std::string plain = Write(HandImage(SampleEntries()).Encode());
  const int fd = OpenForReading(plain);
  PackageReader mapped;
  ASSERT_TRUE(mapped.OpenDescriptor(fd, ReadMode::kMap));
  CloseDescriptor(fd);
  EXPECT_EQ(Entries(mapped), SampleSeen());
}

// Where the damage is, from the first byte of the package.
struct Damage {
  const char* what;
  Bytes bytes;
  Kind kind;
  // Counted from the start of the file, so a fault inside a contained image includes the 80 bytes
  // of the container header. It is not compared for kNotPackage.
  std::uint64_t offset;
};

std::vector<Damage> Damages() {
  const HandImage good(SampleEntries());
  const Bytes image = good.Encode();
  const auto n = static_cast<std::uint32_t>(image.size());
  std::vector<Damage> damages;
  // Builds a correct container and then encodes a changed header over its first 80 bytes. The
  // payload and file_size stay right, so the three arguments are the only possible cause of a
  // refusal.
  const auto container_with = [&](std::uint32_t offset, std::uint32_t size, std::uint32_t method) {
    Bytes file = HandContainer(image, 0);
    ContainerHeader header = ContainerHeaderFor(image.size());
    header.payload_offset = offset;
    header.payload_size = size;
    header.scramble_method = method;
    header.EncodeTo(file.data());
    return file;
  };
  // An offset of n + 80 is the file's size. Even with a payload size of 0, which runs past
  // nothing, it is refused. The expected 36, 40 and 44 are the places of payload_offset,
  // payload_size and scramble_method in the header.
  damages.push_back(
      {"payload offset at the end", container_with(n + 80, 0, 1), Kind::kDamagedContainer, 36});
  // 80 + (n + 1) is n + 81, one more than the n + 80 bytes of the file.
  damages.push_back(
      {"payload one byte too long", container_with(80, n + 1, 1), Kind::kDamagedContainer, 40});
  damages.push_back({"scramble method 2", container_with(80, n, 2), Kind::kUnknownScramble, 44});

  HandImage total = good;
  // The image still has n bytes but claims n + 1. The field lies at byte 12 of the image, so in a
  // container the fault is reported at 92. The key 7 there shows that the image is checked after
  // unscrambling.
  total.header.total_size = n + 1;
  damages.push_back({"total size past the end", total.Encode(), Kind::kDamagedImage, 12});
  damages.push_back({"total size past the end, in a container", HandContainer(total.Encode(), 7),
                     Kind::kDamagedImage, 80 + 12});

  // The place reported is where the bytes run out, so it equals the shortened length.
  damages.push_back({"image cut inside its header", Bytes(image.begin(), image.begin() + 30),
                     Kind::kDamagedImage, 30});
  // The total size field also reaches past this cut, yet 36 is expected and not 12: a section
  // table without enough room has to be noticed before the total size is judged.
  damages.push_back({"image cut inside its section table",
                     Bytes(image.begin(), image.begin() + 100), Kind::kDamagedImage, 36});

  HandImage missing = good;
  // Renaming the section instead of removing it keeps the number of sections and all offsets
  // unchanged, so only the search by name can fail.
  missing.sections[3] = SectionEntry::Named("other", missing.sections[3].offset, 0);
  damages.push_back({"no items section", missing.Encode(), Kind::kDamagedImage, 36});

  HandImage outside = good;
  // The section does not begin at the start of the image, so its offset plus n passes the end. The
  // fault is placed at the body offset field of that section's entry, not at its size.
  outside.sections[1].size = n;  // "names", entry 1
  damages.push_back({"names section past the end", outside.Encode(), Kind::kDamagedImage,
                     SectionEntry::PlaceOf(1) + SectionEntry::kBodyOffsetOffset});

  damages.push_back({"empty", Bytes(), Kind::kNotPackage, 0});
  damages.push_back({"text", test_support::ToBytes("just some text, long enough to be looked at"),
                     Kind::kNotPackage, 0});
  Bytes signature = image;
  // Changes the signature only and leaves the magic whole. Without both, the bytes do not count as
  // an image at all, so the answer is kNotPackage and not kDamagedImage.
  signature[8] = 'X';
  damages.push_back({"image magic without signature", signature, Kind::kNotPackage, 0});
  // Eighty bytes with the container magic are no container, and no image either.
  Bytes eighty(80, 0);
  eighty[0] = 'H', eighty[1] = 'L', eighty[2] = 'V', eighty[3] = 'Q';
  damages.push_back({"eighty bytes with the magic", eighty, Kind::kNotPackage, 0});
  return damages;
}

// Each kind of damage goes through each source, and all must agree on the kind and the offset,
// whether the bytes came from a file, from memory or through a descriptor.
TEST_F(PackageReaderSourcesTest, EveryFailedOpenSaysWhatAndWhere) {
  for (const Damage& damage : Damages()) {
    const std::string path = Write(damage.bytes);
    for (const Source& source : Sources()) {
      PackageReader reader;
      PackageError error;
      EXPECT_FALSE(source.open(reader, path, damage.bytes, &error)) << damage.what;
      EXPECT_EQ(error.kind, damage.kind) << source.what << ", " << damage.what;
      EXPECT_EQ(reader.error().kind, damage.kind) << source.what << ", " << damage.what;
      if (damage.kind != Kind::kNotPackage) {
        EXPECT_EQ(error.offset, damage.offset) << source.what << ", " << damage.what;
        const std::string text = PackageErrorText(error);
        // The search would also accept a longer number that starts with the same digits; the exact
        // value is settled by the comparison of error.offset above.
        EXPECT_NE(text.find("at offset " + std::to_string(damage.offset)), std::string::npos)
            << text;
      }
      // After a failed open, the reader answers like an empty package: the count is 0 and even
      // entry 0 is refused.
      EXPECT_EQ(reader.Count(), 0);
      PackageEntry entry;
      EXPECT_FALSE(reader.EntryAt(0, &entry));
    }
  }
}

// A failure has two levels: kind kHost says that the trouble came from outside the package, and
// error.host then tells a system call's code from names and files refused for what they are.
TEST_F(PackageReaderSourcesTest, HostFailuresCarryTheHostsCode) {
  PackageReader missing;
  PackageError error;
  EXPECT_FALSE(missing.Open(Path("none"), ReadMode::kCopy, &error));
  EXPECT_EQ(error.kind, Kind::kHost);
  EXPECT_EQ(error.host.kind, HostError::Kind::kHost);
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  EXPECT_EQ(error.host.code, 2u);
  EXPECT_FALSE(PackageErrorText(error).empty());
  EXPECT_NE(PackageErrorText(error), PackageErrorText(PackageError()));

  PackageReader bad_descriptor;
  EXPECT_FALSE(bad_descriptor.OpenDescriptor(-1, ReadMode::kCopy, &error));
  EXPECT_EQ(error.kind, Kind::kHost);
  EXPECT_EQ(error.host.kind, HostError::Kind::kHost);

  PackageReader embedded_nul;
  // The length 3 is given because a view made from the bare literal would end at the NUL. A system
  // call would likewise read just "a" and could open another file, so such a name is refused.
  EXPECT_FALSE(embedded_nul.Open(std::string_view("a\0b", 3), ReadMode::kCopy, &error));
  EXPECT_EQ(error.kind, Kind::kHost);
  EXPECT_EQ(error.host.kind, HostError::Kind::kUnusableName);

  // The old form keeps its answer and now has a reason too.
  PackageReader old_form;
  EXPECT_FALSE(old_form.Open(WidePath("none"), false));
  EXPECT_EQ(old_form.error().kind, Kind::kHost);
}

// Host-specific: POSIX tells a directory, and descriptors of other kinds of file.
#ifndef _WIN32
TEST_F(PackageReaderSourcesTest, DirectoriesAndPipesAreNoPackages) {
  PackageReader directory;
  PackageError error;
  EXPECT_FALSE(directory.Open(Path(""), ReadMode::kCopy, &error));
  // POSIX lets a directory be opened for reading, so a successful open alone does not prove that
  // there is a file to read.
  EXPECT_EQ(error.host.kind, HostError::Kind::kIsDirectory);
  EXPECT_NE(PackageErrorText(error).find("directory"), std::string::npos);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  PackageReader piped;
  // Nothing is written to the pipe and its other end stays open, so a read would wait forever. The
  // refusal has to come from the kind of file, before any read.
  EXPECT_FALSE(piped.OpenDescriptor(pipe_ends[0], ReadMode::kCopy, &error));
  EXPECT_EQ(error.kind, Kind::kHost);
  EXPECT_EQ(error.host.kind, HostError::Kind::kNotRegularFile);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}
#endif

// A reader opens one package in its life. The refused second open reports kReopened and leaves the
// first package readable, which is why image has to live until the last check.
TEST_F(PackageReaderSourcesTest, SecondOpenIsRefusedWithItsReason) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  PackageReader reader;
  ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()));
  PackageError error;
  EXPECT_FALSE(reader.OpenCopy(image.data(), image.size(), &error));
  EXPECT_EQ(error.kind, Kind::kReopened);
  EXPECT_EQ(Entries(reader), SampleSeen());
}

TEST_F(PackageReaderSourcesTest, TooLargeNamesTheSizeAndTheLimit) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  // The smallest size that is refused: the limit is 1073741824, or 2 to the power of 30, so this
  // is 1073741825.
  const std::uint64_t over = PackageReader::kMaxFileSize + 1;
  // A sparse file has this size without taking up the disk space for it.
  if (!test_support::MakeSparseFile(Path("over"), image, over)) {
    GTEST_SKIP() << "file system refuses sparse files";
  }
  for (const ReadMode mode : {ReadMode::kCopy, ReadMode::kMap, ReadMode::kMapOrCopy}) {
    PackageReader reader;
    PackageError error;
    EXPECT_FALSE(reader.Open(Path("over"), mode, &error));
    EXPECT_EQ(error.kind, Kind::kTooLarge);
    EXPECT_EQ(error.size, over);
    EXPECT_EQ(error.limit, PackageReader::kMaxFileSize);
    const std::string text = PackageErrorText(error);
    EXPECT_NE(text.find(std::to_string(over)), std::string::npos) << text;
    // The limit is written out here, so changing kMaxFileSize means changing this text as well.
    EXPECT_NE(text.find("1073741824"), std::string::npos) << text;
  }
}

TEST_F(PackageReaderSourcesTest, LookupsInPlaceSayWhyTheyFail) {
  HandImage image(SampleEntries());
  // The name of item 1 now runs past its section. Opening does not look at each item, so the open
  // still succeeds and the damage comes to light only when that entry is asked for.
  image.items[1].name_length = 1000;  // "d/x"
  const Bytes bytes = HandContainer(image.Encode(), 3);
  PackageReader reader;
  ASSERT_TRUE(reader.OpenMemory(bytes.data(), bytes.size()));
  PackageEntry entry;
  PackageError error;

  ASSERT_TRUE(reader.FindEntry("f", &entry, &error));
  EXPECT_EQ(entry.index, 3u);
  EXPECT_EQ(entry.name, "f");

  // A failed lookup must leave the caller's entry as it was, so the name from the earlier find of
  // "f" is kept for comparison.
  const PackageEntry before = entry;
  EXPECT_FALSE(reader.FindEntry("d/x", &entry, &error));
  EXPECT_EQ(error.kind, Kind::kDamagedItem);
  EXPECT_EQ(error.record, 1u);
  // Record 1 begins one record length after the start of the items. The 80 is the container
  // header, as offsets count from the start of the package and not of the image.
  EXPECT_EQ(error.offset, 80u + image.items_at() + ItemRecord::kEncodedLength);
  EXPECT_EQ(entry.name, before.name);

  EXPECT_FALSE(reader.EntryAt(1, &entry, &error));
  EXPECT_EQ(error.kind, Kind::kDamagedItem);
  // The sample has entries 0 to 3, so 4 is the first index out of range.
  EXPECT_FALSE(reader.EntryAt(4, &entry, &error));
  EXPECT_EQ(error.kind, Kind::kOutOfRange);
  // The start of an existing name is not enough. It has to match whole, so "d/" finds neither "d"
  // nor "d/x".
  EXPECT_FALSE(reader.FindEntry("d/", &entry, &error));
  EXPECT_EQ(error.kind, Kind::kNoSuchEntry);

  HandImage index(SampleEntries());
  // An offset equal to the size of the names is the smallest one that lies outside them.
  index.name_index[1].name_offset = static_cast<std::uint32_t>(index.names.size());
  const Bytes damaged_index = index.Encode();
  PackageReader other;
  ASSERT_TRUE(other.OpenMemory(damaged_index.data(), damaged_index.size()));
  // The search for "f" reads record 1 of the name index and must report it, rather than claim that
  // there is no such entry.
  EXPECT_FALSE(other.FindEntry("f", &entry, &error));
  EXPECT_EQ(error.kind, Kind::kDamagedNameIndex);
  EXPECT_EQ(error.record, 1u);
  // No 80 is added this time, because the image was opened bare.
  EXPECT_EQ(error.offset, index.name_index_at() + NameIndexRecord::kEncodedLength);
}

TEST_F(PackageReaderSourcesTest, ManyThreadsReadOnePackage) {
  std::vector<HandEntry> entries;
  for (int i = 0; i < 500; ++i) {
    char name[16];
    // Four digits with leading zeros make the order of the names the same as the order of the
    // numbers, so entry i is found both by its name and at index i.
    std::snprintf(name, sizeof name, "n%04d", i);
    // Entry 40, for example, holds three times 'o', as 40 % 37 is 3 and 40 % 26 is 14. Entries
    // whose number is a multiple of 37 are empty.
    entries.push_back(
        {name, 1, std::string(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26))});
  }
  const Bytes bytes = HandImage(entries).Encode();
  PackageReader reader;
  ASSERT_TRUE(reader.OpenMemory(bytes.data(), bytes.size()));
  // The threads only count mismatches here, and the test judges the sum once they are done.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before any of it goes
    // away.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 500; ++k) {
          // 7 and 500 have no common factor, so each round visits every entry exactly once. Thread
          // and round shift the start: thread 1 begins with 31, 38, 45, so the threads look at
          // different entries at the same time.
          const int i = (k * 7 + t * 31 + round) % 500;
          PackageEntry found;
          PackageEntry at;
          // Both lookups must return the same pointer, since the content is used in place. Empty
          // entries have null data, so an empty literal stands in for it when the string is built.
          if (!reader.FindEntry(entries[i].name, &found) ||
              !reader.EntryAt(static_cast<std::uint32_t>(i), &at) || found.data != at.data ||
              found.name != entries[i].name ||
              std::string(reinterpret_cast<const char*>(
                              found.data == nullptr ? reinterpret_cast<const std::uint8_t*>("")
                                                    : found.data),
                          found.size) != entries[i].content) {
            ++wrong;
          }
        }
      }
    });
  }
  // After the joins nothing uses reader, entries or bytes any more, and the count is final.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zzd
