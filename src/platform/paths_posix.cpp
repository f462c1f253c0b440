// FullPath and RelativePath on POSIX: lexical, as the Windows host computes them.
// Nothing here consults the disk beyond the current directory, so links are not
// resolved and a path need not exist.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_file.h"
#include "platform/paths.h"

namespace zzd {
namespace {

constexpr std::wstring_view kCurrentComponent = L".";
constexpr std::wstring_view kParentComponent = L"..";

// The components of an absolute path after lexical collapsing: empty and "."
// components vanish, ".." removes the component before it, and ".." at the root
// stays at the root.
std::vector<std::wstring> CollapsedComponents(const std::wstring& absolute) {
  std::vector<std::wstring> components;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find(kPathSeparator, start);
    if (end == std::wstring::npos) end = absolute.size();
    std::wstring component = absolute.substr(start, end - start);
    if (component == kParentComponent) {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != kCurrentComponent) {
      components.push_back(std::move(component));
    }
    start = end + 1;
  }
  return components;
}

// The path itself when it is absolute, else joined to the current directory.
// Empty when the current directory is not known.
std::wstring Absolute(const std::wstring& path) {
  if (!path.empty() && path.front() == kPathSeparator) return path;
  const std::wstring current = CurrentDirectory();
  if (current.empty()) return std::wstring();
  return current + kPathSeparator + path;
}

// Joins components from `first` on with the separator between them.
std::wstring Join(const std::vector<std::wstring>& components, std::size_t first) {
  std::wstring joined;
  for (std::size_t i = first; i < components.size(); ++i) {
    if (i > first) joined += kPathSeparator;
    joined += components[i];
  }
  return joined;
}

}  // namespace

// POSIX gives every component but "." and ".." its plain meaning.
bool IsReservedComponent(std::wstring_view /*component*/) { return false; }

std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  const std::wstring absolute = Absolute(path);
  if (absolute.empty()) return std::wstring();
  const std::vector<std::wstring> components = CollapsedComponents(absolute);
  std::wstring full(1, kPathSeparator);
  full += Join(components, 0);
  if (!components.empty() && path.back() == kPathSeparator) full += kPathSeparator;
  return full;
}

std::wstring RelativePath(const std::wstring& base, const std::wstring& target) {
  if (base.empty() || target.empty()) return std::wstring();
  const std::wstring absolute_base = Absolute(base);
  const std::wstring absolute_target = Absolute(target);
  if (absolute_base.empty() || absolute_target.empty()) return std::wstring();
  const std::vector<std::wstring> from = CollapsedComponents(absolute_base);
  const std::vector<std::wstring> to = CollapsedComponents(absolute_target);

  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  // The base itself has no relative name; an entry must never be made under "".
  if (common == from.size() && common == to.size()) return std::wstring();

  std::wstring relative;
  for (std::size_t i = common; i < from.size(); ++i) {
    relative += kParentComponent;
    if (i + 1 < from.size() || common < to.size()) relative += kPathSeparator;
  }
  relative += Join(to, common);
  return relative;
}

std::wstring ChildRelativePath(const std::wstring& base, const std::wstring& path,
                               const std::wstring& directory_path,
                               const std::wstring& directory_relative, const std::wstring& name) {
  // Collapsing the path gives the directory's components and then name, when name
  // is one ordinary component; so the result continues the directory's. The
  // directory's own result is empty only for base itself, or when none could be
  // formed: then, and for any other name, the whole computation decides.
  const bool ordinary = !name.empty() && name != kCurrentComponent && name != kParentComponent &&
                        name.find(kPathSeparator) == std::wstring::npos;
  if (ordinary && !directory_relative.empty()) {
    return directory_relative + kPathSeparator + name;
  }
  if (ordinary && directory_path == base && !base.empty() && base.front() == kPathSeparator) {
    return name;
  }
  return RelativePath(base, path);
}

}  // namespace zzd
