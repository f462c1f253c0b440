#include "tools/ZoZazuDadeMount/package_tree.h"

#include <vector>

namespace zzd {
namespace {

// The byte that follows '/' in name order: the names that begin with a prefix and
// '/' are exactly those from that prefix and '/' up to, not including, the same
// prefix and this byte.
constexpr char kAfterSeparator = '/' + 1;

std::uint32_t ItemCount(const PackageReader& reader) {
  const std::int32_t count = reader.Count();
  return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool PackageTree::Fetch(std::uint32_t position, PackageEntry* entry) const {
  return reader_.EntryAt(position, entry) &&
         (entry->type == PackageEntry::kFile || entry->type == PackageEntry::kDirectory);
}

bool PackageTree::IsPathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('\0') == std::string_view::npos && name.find('/') == std::string_view::npos;
}

PackageTree::Answer PackageTree::Get(std::uint64_t node, PackageEntry* entry) const {
  if (node == kRootNode) {
    *entry = PackageEntry();
    entry->type = PackageEntry::kDirectory;
    return Answer::kOk;
  }
  if (node < kRootNode + 1 || node - (kRootNode + 1) >= ItemCount(reader_)) {
    return Answer::kMissing;
  }
  const auto position = static_cast<std::uint32_t>(node - (kRootNode + 1));
  if (!Fetch(position, entry)) return Answer::kDamaged;
  return Answer::kOk;
}

PackageTree::Answer PackageTree::PrefixOf(std::uint64_t directory, std::string* prefix) const {
  PackageEntry entry;
  const Answer answer = Get(directory, &entry);
  if (answer != Answer::kOk) return answer;
  if (!IsDirectory(entry)) return Answer::kNotDirectory;
  prefix->assign(entry.name);
  if (directory != kRootNode) *prefix += '/';
  return Answer::kOk;
}

PackageTree::Answer PackageTree::Lookup(std::uint64_t parent, std::string_view name,
                                        std::uint64_t* node, PackageEntry* entry) const {
  std::string key;
  const Answer answer = PrefixOf(parent, &key);
  if (answer != Answer::kOk) return answer;
  if (!IsPathComponent(name)) return Answer::kMissing;
  key += name;
  std::uint32_t position = 0;
  bool exact = false;
  if (!reader_.LowerBound(key, &position, &exact)) return Answer::kDamaged;
  if (!exact || position >= ItemCount(reader_)) return Answer::kMissing;
  if (!Fetch(position, entry)) return Answer::kDamaged;
  // The item record must agree with the name-index record that led to it.
  if (entry->name != key) return Answer::kDamaged;
  *node = position + kRootNode + 1;
  return Answer::kOk;
}

PackageTree::Answer PackageTree::Parent(std::uint64_t node, std::uint64_t* parent) const {
  PackageEntry entry;
  const Answer answer = Get(node, &entry);
  if (answer != Answer::kOk) return answer;
  const std::size_t slash = entry.name.rfind('/');
  if (node == kRootNode || slash == std::string_view::npos) {
    *parent = kRootNode;
    return Answer::kOk;
  }
  std::uint32_t position = 0;
  bool exact = false;
  if (!reader_.LowerBound(entry.name.substr(0, slash), &position, &exact)) return Answer::kDamaged;
  if (!exact) return Answer::kMissing;
  *parent = position + kRootNode + 1;
  return Answer::kOk;
}

PackageTree::Answer PackageTree::ListChildren(std::uint64_t directory, std::uint64_t resume_at,
                                              const std::function<bool(const Child&)>& emit) const {
  std::string prefix;
  const Answer answer = PrefixOf(directory, &prefix);
  if (answer != Answer::kOk) return answer;
  const std::uint32_t count = ItemCount(reader_);

  std::uint64_t position = 0;
  if (resume_at == 0) {
    std::uint32_t first = 0;
    bool exact = false;
    if (!reader_.LowerBound(prefix, &first, &exact)) return Answer::kDamaged;
    position = first;
  } else {
    position = resume_at - 1;
  }

  // A child is listed only when its name sorts after the one listed before it, so
  // that no name is listed twice even in a package whose items are out of order.
  std::string_view last;
  bool have_last = false;
  PackageEntry entry;
  if (resume_at >= 2 && Fetch(static_cast<std::uint32_t>(resume_at - 2), &entry) &&
      StartsWith(entry.name, prefix)) {
    last = entry.name.substr(prefix.size());
    have_last = true;
  }
  while (position < count) {
    if (!Fetch(static_cast<std::uint32_t>(position), &entry)) {
      ++position;  // a damaged record, or one of an unknown kind: not listed
      continue;
    }
    if (!StartsWith(entry.name, prefix)) break;
    const std::string_view rest = entry.name.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      if (IsPathComponent(rest) && (!have_last || rest.compare(last) > 0)) {
        const Child child{rest, position + kRootNode + 1, &entry, position + 2};
        if (!emit(child)) break;
        last = rest;
        have_last = true;
      }
      ++position;
      continue;
    }
    // An item deeper below the child rest[0, slash): step over everything below
    // that child at once. The search must move forward even in a package whose
    // name index disagrees with its items.
    std::string past(entry.name.substr(0, prefix.size() + slash));
    past += kAfterSeparator;
    std::uint32_t next = 0;
    bool exact = false;
    if (!reader_.LowerBound(past, &next, &exact)) return Answer::kDamaged;
    position = next > position ? next : position + 1;
  }
  return Answer::kOk;
}

void PackageTree::FindLeftOut(
    const std::function<void(std::uint32_t, std::string_view, LeftOut)>& report) const {
  const std::uint32_t count = ItemCount(reader_);
  // A directory sorts before everything below it, so whether it was left out is
  // known by the time its children are met.
  std::vector<bool> left_out(count, false);
  PackageEntry entry;
  std::string_view previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!Fetch(i, &entry)) {
      left_out[i] = true;
      report(i, std::string_view(), LeftOut::kDamaged);
      continue;
    }
    const std::string_view name = entry.name;
    const bool in_order = i == 0 || name.compare(previous) > 0;
    previous = name;
    if (!in_order) {
      left_out[i] = true;
      report(i, name, LeftOut::kOutOfOrder);
      continue;
    }
    bool is_path = true;
    for (std::size_t start = 0;;) {
      const std::size_t slash = name.find('/', start);
      const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
      if (!IsPathComponent(name.substr(start, end - start))) {
        is_path = false;
        break;
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    if (!is_path) {
      left_out[i] = true;
      report(i, name, LeftOut::kNotAPath);
      continue;
    }
    const std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) continue;
    std::uint32_t parent = 0;
    bool exact = false;
    PackageEntry parent_entry;
    const bool has_directory = reader_.LowerBound(name.substr(0, slash), &parent, &exact) &&
                               exact && parent < i && !left_out[parent] &&
                               Fetch(parent, &parent_entry) && IsDirectory(parent_entry);
    if (!has_directory) {
      left_out[i] = true;
      report(i, name, LeftOut::kNoDirectory);
    }
  }
}

}  // namespace zzd
