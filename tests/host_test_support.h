// What the tests need to know about the host they run on, so that one suite runs
// on POSIX and on Windows: the path separator, paths from and to UTF-8 text,
// fresh scratch directories, and the bytes in which the tool's console shows a
// wide text. Written against the host and the standard library only, never
// against the tool's own platform layer.
#ifndef ZZD_TESTS_HOST_TEST_SUPPORT_H_
#define ZZD_TESTS_HOST_TEST_SUPPORT_H_

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace zzd::host {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline constexpr bool kWindows = true;
#else
inline constexpr char kSeparator = '/';
inline constexpr bool kWindows = false;
#endif

// The path with every '/' turned into the host separator.
inline std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', kSeparator);
  return path;
}

#ifdef _WIN32
inline std::wstring WideOfUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
  return wide;
}

inline std::string NarrowOf(UINT code_page, const std::wstring& text, bool* lossless = nullptr) {
  if (lossless != nullptr) *lossless = true;
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  BOOL defaulted = FALSE;
  BOOL* report = code_page == CP_UTF8 ? nullptr : &defaulted;
  const int needed =
      ::WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, report);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(code_page, 0, text.data(), size, narrow.data(), needed, nullptr, report);
  if (lossless != nullptr) *lossless = defaulted == FALSE;
  return narrow;
}
#endif

// A file system path from UTF-8 text (on POSIX: from the host's bytes as they are).
inline std::filesystem::path FsPath(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(WideOfUtf8(utf8));
#else
  return std::filesystem::path(utf8);
#endif
}

// A path as UTF-8 text in the host's own form (on POSIX: its bytes).
inline std::string Utf8Of(const std::filesystem::path& path) {
#ifdef _WIN32
  return NarrowOf(CP_UTF8, path.native());
#else
  return path.native();
#endif
}

// As Utf8Of, with '/' between components.
inline std::string GenericUtf8Of(const std::filesystem::path& path) {
#ifdef _WIN32
  return NarrowOf(CP_UTF8, path.generic_wstring());
#else
  return path.generic_string();
#endif
}

// How the tool's console shows a wide text, given as UTF-8: on POSIX as its UTF-8
// bytes; on Windows in the process's ANSI code page, through the C runtime, which
// takes the code page's best fit for a character (U+0301 becomes the acute accent
// of code page 1252) and shows nothing of a text that has no fit.
inline std::string ConsoleText(const std::string& utf8) {
#ifdef _WIN32
  bool lossless = true;
  std::string narrow = NarrowOf(CP_ACP, WideOfUtf8(utf8), &lossless);
  return lossless ? narrow : std::string();
#else
  return utf8;
#endif
}

// Creates a new, empty directory below the host's temporary directory and returns
// its absolute path in the host's form (ASCII only); empty on failure.
inline std::string MakeScratchDirectory(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return std::string();
  std::random_device seed;
  std::mt19937_64 generator((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 10; ++i) name.push_back(kDigits[generator() % (sizeof(kDigits) - 1)]);
    const fs::path candidate = base / name;
    if (fs::create_directory(candidate, error)) {
      // The canonical form, so that it compares equal to what the host reports
      // as a current directory or full path.
      const fs::path canonical = fs::canonical(candidate, error);
      return Utf8Of(error ? candidate : canonical);
    }
  }
  return std::string();
}

}  // namespace zzd::host

#endif  // ZZD_TESTS_HOST_TEST_SUPPORT_H_
