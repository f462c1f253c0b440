// FullPath and RelativePath on Windows: the host computes both.
#include "platform/windows_host.h"

// shlwapi.h needs the declarations of windows.h before it.
#include <shlwapi.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace zzd {
namespace {

// The relative path is formed in a buffer of this many characters, its terminator
// included, so it holds at most 260 characters.
constexpr std::size_t kRelativeCapacity = MAX_PATH + 1;

// The host takes paths up to their first NUL; one that holds a NUL would be taken
// for a shorter path, so none is handed over.
bool HasNul(const std::wstring& path) { return path.find(L'\0') != std::wstring::npos; }

// Names the host opens as devices in every directory. COM and LPT also take the
// superscript digits one to three.
constexpr std::wstring_view kDeviceNames[] = {L"CON", L"PRN",    L"AUX",
                                              L"NUL", L"CONIN$", L"CONOUT$"};
constexpr std::wstring_view kNumberedDevices[] = {L"COM", L"LPT"};
constexpr std::wstring_view kDeviceDigits = L"123456789\u00B9\u00B2\u00B3";

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsDeviceName(std::wstring_view base) {
  for (std::wstring_view device : kDeviceNames) {
    if (EqualsIgnoringAsciiCase(base, device)) return true;
  }
  if (base.size() != 4 || kDeviceDigits.find(base[3]) == std::wstring_view::npos) return false;
  for (std::wstring_view prefix : kNumberedDevices) {
    if (EqualsIgnoringAsciiCase(base.substr(0, 3), prefix)) return true;
  }
  return false;
}

}  // namespace

bool IsReservedComponent(std::wstring_view component) {
  if (component.empty()) return false;
  // The host drops trailing dots and spaces: "a." would be "a", ".. " would be "..".
  if (component.back() == L'.' || component.back() == L' ') return true;
  // A device keeps its meaning behind any extension ("nul.txt"), and with spaces
  // before it ("CON .txt").
  std::wstring_view base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  return IsDeviceName(base);
}

std::wstring FullPath(const std::wstring& path) {
  if (path.empty() || HasNul(path)) return std::wstring();
  // The first answer counts the terminator; with the buffer that it asks for, the
  // second counts only the characters written.
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<std::size_t>(needed) + 1, L'\0');
  const DWORD written =
      ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (written == 0 || written >= buffer.size()) return std::wstring();
  return std::wstring(buffer.data(), written);
}

std::wstring RelativePath(const std::wstring& base, const std::wstring& target) {
  // The host copies each argument into a buffer of MAX_PATH characters: a longer
  // one would be cut, and the answer would lead somewhere else.
  if (base.empty() || target.empty() || HasNul(base) || HasNul(target) || base.size() >= MAX_PATH ||
      target.size() >= MAX_PATH) {
    return std::wstring();
  }
  // A base typed with a trailing separator makes some hosts (Wine) answer with a
  // leading separator instead of a leading dot and separator; it is taken off here.
  // A drive's root keeps its separator.
  std::wstring from = base;
  while (from.size() > 1 && from.back() == L'\\' && from[from.size() - 2] != L':' &&
         from[from.size() - 2] != L'\\') {
    from.pop_back();
  }
  std::vector<wchar_t> buffer(kRelativeCapacity, L'\0');
  // Both are declared directories, so that neither loses its last component. The
  // host's own report is not needed: a failure leaves the buffer empty.
  ::PathRelativePathToW(buffer.data(), from.c_str(), FILE_ATTRIBUTE_DIRECTORY, target.c_str(),
                        FILE_ATTRIBUTE_DIRECTORY);
  buffer.back() = L'\0';
  std::wstring relative(buffer.data());
  if (relative.size() > 2 && relative[0] == L'.' && relative[1] == L'\\') relative.erase(0, 2);
  // The base itself has no relative name, and an answer that begins with a
  // separator is no relative path: an entry must never be made under either.
  if (relative == L"." || (!relative.empty() && relative.front() == L'\\')) relative.clear();
  return relative;
}

std::wstring ChildRelativePath(const std::wstring& base, const std::wstring& path,
                               const std::wstring& /*directory_path*/,
                               const std::wstring& /*directory_relative*/,
                               const std::wstring& /*name*/) {
  // The host's rules (letter case, the length limit) decide every entry.
  return RelativePath(base, path);
}

}  // namespace zzd
