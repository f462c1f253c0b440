#include "tools/ZoZazuDade/pack_entries.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/threads.h"
#include "package/file_bytes.h"
#include "package/package_limits.h"
#include "platform/host_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/messages.h"

namespace zzd {

namespace {

// A leaf in the arena: its bytes, then a NUL, which no name holds. Returns
// where the arena put it, as Entry::leaf keeps it.
std::uint64_t StoreLeaf(ByteArena& arena, std::string_view leaf) {
  std::uint64_t place = 0;
  std::uint8_t* room = arena.Append(leaf.size() + 1, &place);
  if (!leaf.empty()) std::memcpy(room, leaf.data(), leaf.size());
  room[leaf.size()] = 0;
  return place;
}

std::string_view LeafAt(const ByteArena& arena, std::uint64_t place) {
  return std::string_view(reinterpret_cast<const char*>(arena.At(place)));
}

}  // namespace

std::wstring JoinHostPath(const std::wstring& directory, const std::wstring& name) {
  std::wstring path = directory;
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  path += name;
  return path;
}

PackEntries::Entry PackEntries::MakeEntry(Entry::Kind kind, std::uint32_t directory,
                                          bool ends_walk) {
  Entry entry{};
  entry.directory = directory;
  entry.set_kind(kind);
  entry.ends_walk = ends_walk;
  // A directory can be added, and its line printed, once met.
  entry.ready = entry.ok = kind == Entry::Kind::kDirectory;
  return entry;
}

std::uint32_t PackEntries::AddListedDirectory(const std::wstring& path,
                                              const std::wstring& entry_path) {
  // Past kKeptInFull directories (which no memory holds), entries are kept in full.
  const auto number =
      static_cast<std::uint32_t>(std::min<std::size_t>(directories_.size(), kKeptInFull));
  std::string utf8_name = WideToUtf8(entry_path);
  // The conversion leaves room to spare, which a deep tree's long names add up.
  utf8_name.shrink_to_fit();
  directories_.push_back({path, entry_path, std::move(utf8_name)});
  return number;
}

void PackEntries::AddEntry(bool is_directory, std::uint32_t directory, const std::wstring& leaf,
                           const std::wstring& full_path, const std::wstring& entry_path) {
  const std::string name = WideToUtf8(entry_path);
  // A file's size is looked up once the walk is over (LookUpSizes).
  Entry entry = MakeEntry(is_directory ? Entry::Kind::kDirectory : Entry::Kind::kFile, directory,
                          !is_directory);
  // Kept in full should the host's relative path ever differ from the directory's
  // joined with the leaf, or the leaf not survive its conversion.
  std::string_view leaf_name;
  if (directory != kKeptInFull &&
      SplitIntoDirectoryAndLeaf(directories_[directory].name, directories_[directory].entry_path,
                                leaf, name, entry_path, &leaf_name) &&
      leaf_name.find('\0') == std::string_view::npos) {
    entry.leaf = StoreLeaf(leaves_, leaf_name);
  } else {
    kept_in_full_.emplace(entries_.size(),
                          KeptInFull{entry_path, is_directory ? std::wstring() : full_path, name});
    entry.directory = kKeptInFull;
  }
  Push(entry);
}

void PackEntries::AddFailed(std::wstring shown, bool ends_walk, std::wstring what,
                            std::wstring reason) {
  NoteFailure(entries_.size(), std::move(what), std::move(reason));
  kept_in_full_.emplace(entries_.size(),
                        KeptInFull{std::move(shown), std::wstring(), std::string()});
  Push(MakeEntry(Entry::Kind::kFailed, kKeptInFull, ends_walk));
}

EntryNameParts PackEntries::NamePartsOf(std::size_t index) const {
  const Entry& entry = entries_[index];
  if (entry.directory == kKeptInFull) return EntryNameParts{{}, kept_in_full_.at(index).name};
  return EntryNameParts{directories_[entry.directory].name, LeafAt(leaves_, entry.leaf)};
}

std::string_view PackEntries::NameOf(std::size_t index) {
  const EntryNameParts parts = NamePartsOf(index);
  name_buffer_.resize(parts.size());
  parts.CopyStart(name_buffer_.data(), name_buffer_.size());
  return name_buffer_;
}

std::wstring PackEntries::LeafOf(const Entry& entry) const {
  return Utf8ToWide(std::string(LeafAt(leaves_, entry.leaf)));
}

std::wstring PackEntries::ShownOf(std::size_t index) const {
  const Entry& entry = entries_[index];
  if (entry.directory == kKeptInFull) return kept_in_full_.at(index).shown;
  const std::wstring& parent = directories_[entry.directory].entry_path;
  return parent.empty() ? LeafOf(entry) : parent + L"/" + LeafOf(entry);
}

std::wstring PackEntries::PathOf(std::size_t index) const {
  const Entry& entry = entries_[index];
  if (entry.directory == kKeptInFull) return kept_in_full_.at(index).path;
  return JoinHostPath(directories_[entry.directory].path, LeafOf(entry));
}

void PackEntries::LookUpSizes() {
  // The size now is only a guess at what the read will find; a file that cannot be
  // examined is left to its read. The lookups go to several threads, each over one
  // stretch of the records, so that no two write side by side; within a stretch
  // the files of one directory follow one another, and each is looked up beside
  // its directory, held open, rather than along its whole path. They all wait
  // before any read starts.
  constexpr std::size_t kFilesPerThread = 1024;
  const std::size_t threads =
      std::min<std::size_t>(std::min(CoreCount(), 8u), entries_.size() / kFilesPerThread + 1);
  const std::size_t count = entries_.size();
  RunShares(threads, [&](std::size_t share) {
    DirectoryLookups lookups;
    std::uint32_t held = kKeptInFull;  // the directory lookups holds
    bool held_open = false;
    for (std::size_t i = count * share / threads; i < count * (share + 1) / threads; ++i) {
      Entry& entry = entries_[i];
      if (entry.kind() != Entry::Kind::kFile) continue;
      std::uint64_t size = 0;
      bool regular = false;
      bool examined = false;
      // On a helper thread an exception would end the process; a file whose path
      // cannot be had is left to its read.
      try {
        if (entry.directory != kKeptInFull && entry.directory != held) {
          held = static_cast<std::uint32_t>(entry.directory);
          held_open = lookups.Open(directories_[held].path);
        }
        examined = entry.directory != kKeptInFull && held_open
                       ? lookups.FileStatus(LeafOf(entry), &size, &regular)
                       : PathFileStatus(PathOf(i), &size, &regular);
      } catch (const std::bad_alloc&) {
        examined = false;
      }
      entry.size = examined ? std::min(size, kSizeCap) : 0;
      entry.regular = examined && regular;
    }
  });
}

std::size_t PackEntries::RefuseOverContentLimit() {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.kind() != Entry::Kind::kFile) continue;
    // A file larger than a whole package may be can never be added.
    entry.too_large = entry.size > kMaxPackageFileSize;
    if (entry.too_large || entry.size > PackageWriter::kMaxContentTotal - total) {
      entry.set_kind(Entry::Kind::kFailed);
      NoteFailure(i, ShownOf(i), kReasonContentTotal);
      return i;
    }
    total += entry.size;
  }
  return entries_.size();
}

std::vector<PackEntries::Index> PackEntries::NameOrder() {
  // Sorted 16 bytes at a time, each 16 as two numbers, which keeps every sort in a
  // compact array: first by the first 16 bytes of each name, then each run of
  // names equal that far by their next 16, and so on. Zeros pad a shorter name,
  // and no name holds a zero byte, so a proper prefix still comes first, and
  // names equal up to their padding are equal.
  struct Key {
    std::uint64_t high;
    std::uint64_t low;
    std::size_t index;
  };
  constexpr std::size_t kKeyBytes = 16;
  auto word = [](const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
  };
  auto key_at = [&](std::size_t index, std::size_t depth) {
    char bytes[kKeyBytes] = {};
    NamePartsOf(index).CopyAt(depth, bytes, sizeof bytes);
    const auto* unsigned_bytes = reinterpret_cast<const unsigned char*>(bytes);
    return Key{word(unsigned_bytes), word(unsigned_bytes + 8), index};
  };
  std::vector<Key> keys;
  keys.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].kind() == Entry::Kind::kFailed) continue;
    keys.push_back(key_at(i, 0));
  }
  // Equal names keep the walk's order, so the first one met is the one added.
  auto before = [](const Key& a, const Key& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.index < b.index;
  };
  struct Run {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;  // the bytes of the names before the ones in the keys
  };
  std::vector<Run> runs = {{0, keys.size(), 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(run.begin),
              keys.begin() + static_cast<std::ptrdiff_t>(run.end), before);
    for (std::size_t first = run.begin; first < run.end;) {
      std::size_t last = first + 1;
      while (last < run.end && keys[last].high == keys[first].high &&
             keys[last].low == keys[first].low) {
        ++last;
      }
      // Names equal through 16 bytes that are no padding go on to their next 16.
      if (last - first > 1 && (keys[first].low & 0xFF) != 0) {
        for (std::size_t k = first; k < last; ++k) {
          keys[k] = key_at(keys[k].index, run.depth + kKeyBytes);
        }
        runs.push_back({first, last, run.depth + kKeyBytes});
      }
      first = last;
    }
  }
  std::vector<Index> unique;
  unique.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const Key& key = keys[k];
    if (k > 0 && CompareNames(NamePartsOf(keys[k - 1].index), NamePartsOf(key.index)) == 0) {
      entries_[key.index].set_kind(Entry::Kind::kFailed);
      NoteFailure(key.index, ShownOf(key.index), kReasonDuplicate);
      continue;
    }
    unique.push_back(static_cast<Index>(key.index));
  }
  return unique;
}

}  // namespace zzd
