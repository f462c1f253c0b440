// The entries that the pack walk met, in the walk's order, with what is known
// of each: its kind, its size, how its read went, and how to form its line, its
// host path and its entry name.
//
// A tree may hold millions of entries, so each is a 16-byte record, and its name
// is kept as its listed directory (noted once for all its entries) and its leaf
// (in an arena); the line, the host path and the entry name are joined from the
// two when they are needed. An entry whose line or name is not its directory's
// joined with its leaf is kept in full instead. Failures are few, so their
// reasons are kept apart from the records.
#ifndef ZZD_TOOLS_ZOZAZUDADE_PACK_ENTRIES_H_
#define ZZD_TOOLS_ZOZAZUDADE_PACK_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/byte_arena.h"
#include "tools/ZoZazuDade/entry_names.h"

namespace zzd {

// host path, a separator, name; a path that already ends in the separator (the
// root "/", or an input typed with a trailing one) is not given a second.
std::wstring JoinHostPath(const std::wstring& directory, const std::wstring& name);

class PackEntries {
 public:
  // One entry's record.
  struct Entry {
    enum class Kind : std::uint8_t {
      kFile,       // read later; added when read
      kDirectory,  // added in its place in the name order
      kFailed,     // cannot be added: its line is "Add failed"
    };
    // A file: its expected size, then the size read. A size past kSizeCap is kept
    // as kSizeCap: any file of 4 GiB or more is refused alike.
    std::uint64_t size : 33;
    // The listed directory the walk met it in, or kKeptInFull when its line, host
    // path and name are kept in full and it has no leaf.
    std::uint64_t directory : 31;
    std::uint64_t leaf : 55;  // where the UTF-8 form of its leaf is in the arena
    std::uint64_t kind_bits : 2;
    std::uint64_t ends_walk : 1;  // a failure here ends the task
    std::uint64_t ready : 1;      // its line may be printed: a directory once met, a file once read
    std::uint64_t ok : 1;         // a file: read, and so far within the limits
    std::uint64_t read_first : 1;  // a short file read before the others, held until its turn
    std::uint64_t too_large : 1;   // a file that alone is larger than any package may be
    std::uint64_t in_place : 1;    // a large file that the stream reads into the content area
    std::uint64_t regular : 1;     // a file that LookUpSizes found to be a regular file

    Kind kind() const { return static_cast<Kind>(kind_bits); }
    void set_kind(Kind kind) { kind_bits = static_cast<std::uint8_t>(kind); }
  };
  static constexpr std::uint64_t kSizeCap = std::uint64_t{1} << 32;

  // An index of an entry. Entries past 2^32 - 1 are refused as memory that cannot
  // be had: the records alone would then fill 64 GiB.
  using Index = std::uint32_t;

  // Why an entry cannot be added, and what its reason line names.
  struct Failure {
    std::wstring what;
    std::wstring reason;
  };

  // Notes a directory that was listed: its host path and its relative path with
  // '/' (empty for the root). Returns its number for AddEntry.
  std::uint32_t AddListedDirectory(const std::wstring& path, const std::wstring& entry_path);

  // Adds a file or directory met in the listed directory under leaf, whose line
  // is entry_path and whose host path is full_path.
  void AddEntry(bool is_directory, std::uint32_t directory, const std::wstring& leaf,
                const std::wstring& full_path, const std::wstring& entry_path);

  // Adds an entry that cannot be added to the package, whose line shows shown;
  // its reason line names what.
  void AddFailed(std::wstring shown, bool ends_walk, std::wstring what, std::wstring reason);

  // Notes why the entry at index cannot be added, for its "Add failed" line.
  void NoteFailure(std::size_t index, std::wstring what, std::wstring reason) {
    failures_[index] = Failure{std::move(what), std::move(reason)};
  }
  // The failure noted for the entry, or null.
  const Failure* FailureOf(std::size_t index) const {
    const auto found = failures_.find(index);
    return found == failures_.end() ? nullptr : &found->second;
  }

  std::size_t size() const { return entries_.size(); }
  Entry& operator[](std::size_t index) { return entries_[index]; }
  const Entry& operator[](std::size_t index) const { return entries_[index]; }

  // An entry's name in its two parts, and joined in one buffer (valid until the
  // next call). REQUIRES: an entry that can be added.
  EntryNameParts NamePartsOf(std::size_t index) const;
  std::string_view NameOf(std::size_t index);

  // The path an entry's line shows, and a file's host path.
  std::wstring ShownOf(std::size_t index) const;
  std::wstring PathOf(std::size_t index) const;

  // Looks up the size that every file has now, and whether it is a regular file.
  void LookUpSizes();

  // Marks the first file that would take the content past the image's 32-bit
  // area, or is larger than any package, as failed; returns its index, or size()
  // when there is none. The entries after it are then never read.
  std::size_t RefuseOverContentLimit();

  // The entries to add, in name order; a name met again later in the walk is
  // marked as failed, as adding it a second time would be.
  std::vector<Index> NameOrder();

 private:
  static constexpr std::uint32_t kKeptInFull = 0x7FFFFFFFu;

  // The line, the host path and the entry name of an entry kept in full (the path
  // only for a file, the name only for one that can be added).
  struct KeptInFull {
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

  static Entry MakeEntry(Entry::Kind kind, std::uint32_t directory, bool ends_walk);
  void Push(const Entry& entry) {
    if (entries_.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
    entries_.push_back(entry);
  }
  std::wstring LeafOf(const Entry& entry) const;

  std::deque<Entry> entries_;                 // in the walk's order; a deque grows without copying
  ByteArena leaves_;                          // the entries' leaves
  std::string name_buffer_;                   // see NameOf
  std::vector<ListedDirectory> directories_;  // in the order listed
  std::unordered_map<std::size_t, KeptInFull> kept_in_full_;  // by index; see Entry::directory
  std::unordered_map<std::size_t, Failure> failures_;         // by index
};

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_PACK_ENTRIES_H_
