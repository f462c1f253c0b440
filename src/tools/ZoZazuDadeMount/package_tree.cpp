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

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool PackageTree::Fetch(std::uint32_t position, PackageItem* item) const {
  // The reader leaves the flag as it was for a stored type that is neither file
  // nor directory, so a value it never writes marks such an item.
  item->is_directory = -1;
  return reader_.ItemAt(position, item) && item->is_directory != -1;
}

bool PackageTree::IsPathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('\0') == std::string_view::npos && name.find('/') == std::string_view::npos;
}

PackageTree::Answer PackageTree::Get(std::uint64_t node, PackageItem* item) const {
  if (node == kRootNode) {
    item->index = 0;
    item->name.clear();
    item->size = 0;
    item->data = nullptr;
    item->is_directory = 1;
    return Answer::kOk;
  }
  if (node < kRootNode + 1 || node - (kRootNode + 1) >= ItemCount(reader_)) {
    return Answer::kMissing;
  }
  const auto position = static_cast<std::uint32_t>(node - (kRootNode + 1));
  if (!Fetch(position, item)) return Answer::kDamaged;
  return Answer::kOk;
}

PackageTree::Answer PackageTree::PrefixOf(std::uint64_t directory, std::string* prefix) const {
  PackageItem item;
  const Answer answer = Get(directory, &item);
  if (answer != Answer::kOk) return answer;
  if (item.is_directory != 1) return Answer::kNotDirectory;
  *prefix = std::move(item.name);
  if (directory != kRootNode) *prefix += '/';
  return Answer::kOk;
}

PackageTree::Answer PackageTree::Lookup(std::uint64_t parent, std::string_view name,
                                        std::uint64_t* node, PackageItem* item) const {
  std::string key;
  const Answer answer = PrefixOf(parent, &key);
  if (answer != Answer::kOk) return answer;
  if (!IsPathComponent(name)) return Answer::kMissing;
  key += name;
  std::uint32_t position = 0;
  bool exact = false;
  if (!reader_.LowerBound(key, &position, &exact)) return Answer::kDamaged;
  if (!exact || position >= ItemCount(reader_)) return Answer::kMissing;
  if (!Fetch(position, item)) return Answer::kDamaged;
  // The item record must agree with the name-index record that led to it.
  if (item->name != key) return Answer::kDamaged;
  *node = position + kRootNode + 1;
  return Answer::kOk;
}

PackageTree::Answer PackageTree::Parent(std::uint64_t node, std::uint64_t* parent) const {
  PackageItem item;
  const Answer answer = Get(node, &item);
  if (answer != Answer::kOk) return answer;
  const std::size_t slash = item.name.rfind('/');
  if (node == kRootNode || slash == std::string::npos) {
    *parent = kRootNode;
    return Answer::kOk;
  }
  std::uint32_t position = 0;
  bool exact = false;
  if (!reader_.LowerBound(item.name.substr(0, slash), &position, &exact)) return Answer::kDamaged;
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
  std::string last;
  bool have_last = false;
  PackageItem item;
  if (resume_at >= 2 && Fetch(static_cast<std::uint32_t>(resume_at - 2), &item) &&
      StartsWith(item.name, prefix)) {
    last.assign(item.name, prefix.size());
    have_last = true;
  }
  while (position < count) {
    if (!Fetch(static_cast<std::uint32_t>(position), &item)) {
      ++position;  // a damaged record, or one of an unknown kind: not listed
      continue;
    }
    if (!StartsWith(item.name, prefix)) break;
    const std::string_view rest = std::string_view(item.name).substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      if (IsPathComponent(rest) && (!have_last || rest.compare(last) > 0)) {
        const Child child{rest, position + kRootNode + 1, &item, position + 2};
        if (!emit(child)) break;
        last.assign(rest);
        have_last = true;
      }
      ++position;
      continue;
    }
    // An item deeper below the child rest[0, slash): step over everything below
    // that child at once. The search must move forward even in a package whose
    // name index disagrees with its items.
    std::string past(item.name, 0, prefix.size() + slash);
    past += kAfterSeparator;
    std::uint32_t next = 0;
    bool exact = false;
    if (!reader_.LowerBound(past, &next, &exact)) return Answer::kDamaged;
    position = next > position ? next : position + 1;
  }
  return Answer::kOk;
}

void PackageTree::FindLeftOut(
    const std::function<void(std::uint32_t, const std::string&, LeftOut)>& report) const {
  const std::uint32_t count = ItemCount(reader_);
  // A directory sorts before everything below it, so whether it was left out is
  // known by the time its children are met.
  std::vector<bool> left_out(count, false);
  PackageItem item;
  std::string previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!Fetch(i, &item)) {
      left_out[i] = true;
      report(i, std::string(), LeftOut::kDamaged);
      continue;
    }
    const bool in_order = i == 0 || item.name.compare(previous) > 0;
    previous = item.name;
    if (!in_order) {
      left_out[i] = true;
      report(i, item.name, LeftOut::kOutOfOrder);
      continue;
    }
    bool is_path = true;
    for (std::size_t start = 0;;) {
      const std::size_t slash = item.name.find('/', start);
      const std::size_t end = slash == std::string::npos ? item.name.size() : slash;
      if (!IsPathComponent(std::string_view(item.name).substr(start, end - start))) {
        is_path = false;
        break;
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (!is_path) {
      left_out[i] = true;
      report(i, item.name, LeftOut::kNotAPath);
      continue;
    }
    const std::size_t slash = item.name.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string parent_name = item.name.substr(0, slash);
    std::uint32_t parent = 0;
    bool exact = false;
    PackageItem parent_item;
    const bool has_directory = reader_.LowerBound(parent_name, &parent, &exact) && exact &&
                               parent < i && !left_out[parent] && Fetch(parent, &parent_item) &&
                               parent_item.is_directory == 1;
    if (!has_directory) {
      left_out[i] = true;
      report(i, item.name, LeftOut::kNoDirectory);
    }
  }
}

}  // namespace zzd
