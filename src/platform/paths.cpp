// The host-independent path helpers; FullPath and RelativePath are per host.
#include "platform/paths.h"

#include "platform/host_file.h"

namespace zzd {

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement) {
  std::wstring result = text;
  // An empty pattern matches everywhere and would never let the search advance
  // past an empty replacement.
  if (result.empty() || pattern.empty()) return result;
  std::wstring::size_type position = result.find(pattern);
  while (position != std::wstring::npos) {
    result.replace(position, pattern.size(), replacement);
    position = result.find(pattern, position + replacement.size());
  }
  return result;
}

std::wstring ParentPath(const std::wstring& path) {
  const std::wstring::size_type last = path.rfind(kPathSeparator);
  if (last == std::wstring::npos) return path;
  return path.substr(0, last);
}

bool IsUnsafeRelativeName(const std::wstring& name) {
  // On Windows the host takes '/' as a separator as well.
  const auto is_separator = [](wchar_t c) {
    return c == kPathSeparator || (kPathSeparator == L'\\' && c == L'/');
  };
  if (!name.empty() && is_separator(name.front())) return true;
  // A colon names a drive or a stream on Windows; refused everywhere so that a
  // package behaves alike on every host. With a NUL the host would see the path cut
  // short, and "..\0x" would name the directory above.
  if (name.find_first_of(std::wstring{L':', L'\0'}) != std::wstring::npos) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::wstring_view component(name.data() + start, end - start);
    if (component == L".." || IsReservedComponent(component)) return true;
    if (end == name.size()) return false;
    start = end + 1;
  }
}

bool IsDirectory(const std::wstring& path) { return !path.empty() && PathIsDirectory(path); }

void CreateDirectoryChain(const std::wstring& path) {
  // Each level is strictly shorter than the one below it, so the recursion ends
  // after at most one call per separator.
  const std::wstring parent = ParentPath(path);
  if (parent != path && !IsDirectory(parent)) CreateDirectoryChain(parent);
  // Fails harmlessly when the directory exists or cannot be made; a caller learns
  // of it only when it cannot write below it.
  MakeDirectory(path);
}

}  // namespace zzd
