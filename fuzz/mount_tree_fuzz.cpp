// Writes each input to a temporary file, opens it with PackageReader as the mount
// program does, and walks it through PackageTree as a file system would: every
// directory listed (in one go and resumed after each child), every child looked
// up by name, its parent and its bytes read. Every byte handed out is read, so a
// range outside the file shows up under AddressSanitizer. A listing must end, and
// must name each child once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "tools/ZoZazuDadeMount/package_tree.h"

namespace {

std::string g_path;  // the temporary file, one per fuzzing process
volatile std::uint8_t g_sink;

void RemoveTemporaryFile() { unlink(g_path.c_str()); }

void Touch(const zzd::PackageEntry& item) {
  std::uint8_t fold = 0;
  for (char c : item.name) fold ^= static_cast<std::uint8_t>(c);
  if (item.size > 0 && item.data == nullptr) __builtin_trap();
  for (std::uint32_t i = 0; i < item.size; ++i) fold ^= item.data[i];
  g_sink = fold;
}

// Lists directory and everything below it, down to a bounded depth and count.
void Walk(const zzd::PackageTree& tree, std::uint64_t directory, int depth, int* budget) {
  if (depth > 32 || *budget <= 0) return;
  std::vector<std::pair<std::string, std::uint64_t>> children;
  std::vector<std::uint64_t> resume_points;
  tree.ListChildren(directory, 0, [&](const zzd::PackageTree::Child& child) {
    Touch(*child.entry);
    children.emplace_back(std::string(child.name), child.node);
    resume_points.push_back(child.resume_at);
    return --*budget > 0;
  });
  std::set<std::string> names;
  for (const auto& child : children) {
    // Each child once; names are path components.
    if (!names.insert(child.first).second) __builtin_trap();
    if (!zzd::PackageTree::IsPathComponent(child.first)) __builtin_trap();
  }
  // Resuming after the first child lists the rest.
  if (!resume_points.empty()) {
    std::size_t resumed = 0;
    tree.ListChildren(directory, resume_points.front(),
                      [&](const zzd::PackageTree::Child&) { return ++resumed < children.size(); });
    if (resumed + 1 != children.size()) __builtin_trap();
  }
  for (const auto& [name, node] : children) {
    zzd::PackageEntry item;
    std::uint64_t found = 0;
    if (tree.Lookup(directory, name, &found, &item) == zzd::PackageTree::Answer::kOk) Touch(item);
    std::uint64_t parent = 0;
    tree.Parent(node, &parent);
    if (tree.Get(node, &item) != zzd::PackageTree::Answer::kOk) continue;
    Touch(item);
    if (zzd::PackageTree::IsDirectory(item)) Walk(tree, node, depth + 1, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = zzd::fuzz::MakeScratchFile("zzd_mount_tree_fuzz");
  if (g_path.empty()) return 1;
  std::atexit(RemoveTemporaryFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_path.empty() || size > std::numeric_limits<std::uint32_t>::max()) return 0;
  const std::wstring path = zzd::fuzz::Wide(g_path);
  if (!zzd::WriteBufferToFile(path, data, static_cast<std::uint32_t>(size))) return 0;
  zzd::PackageReader reader;
  if (!reader.Open(g_path, zzd::ReadMode::kMapOrCopy)) return 0;
  const zzd::PackageTree tree(reader);
  tree.FindLeftOut([](std::uint32_t, std::string_view name, zzd::PackageTree::LeftOut) {
    g_sink = static_cast<std::uint8_t>(name.size());
  });
  int budget = 4096;
  Walk(tree, zzd::PackageTree::kRootNode, 0, &budget);
  // Nodes past the items, and the last bytes of the input as a name.
  zzd::PackageEntry item;
  tree.Get(static_cast<std::uint64_t>(reader.Count()) + 2, &item);
  const std::size_t key_length = size < 6 ? size : 6;
  std::uint64_t node = 0;
  tree.Lookup(zzd::PackageTree::kRootNode,
              std::string(reinterpret_cast<const char*>(data) + size - key_length, key_length),
              &node, &item);
  return 0;
}
