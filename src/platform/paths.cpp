// The host-independent path helpers; FullPath and RelativePath are per host.
#include "platform/paths.h"

#include <vector>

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
  // A level is the path cut at one of its separators, as ParentPath cuts it; only
  // the lengths of the levels still to make are kept, and one level's text at a
  // time. The existing directory, or a level that cannot be made, fails harmlessly;
  // a caller learns of it only when it cannot write below it.
  std::vector<std::wstring::size_type> missing;
  std::wstring level = path;
  bool parent_missing = false;
  while (!MakeDirectory(level, &parent_missing) && parent_missing) {
    const std::wstring::size_type cut = level.rfind(kPathSeparator);
    if (cut == std::wstring::npos || cut == 0) return;
    missing.push_back(level.size());
    level.resize(cut);
  }
  while (!missing.empty()) {
    level.assign(path, 0, missing.back());
    missing.pop_back();
    if (!MakeDirectory(level)) return;
  }
}

}  // namespace zzd
