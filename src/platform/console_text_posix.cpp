// Console character set and code page 936 conversion on POSIX: the locale's
// character set from nl_langinfo, the conversion by iconv.
#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console_text.h"

namespace zzd {

namespace {

// Names under which C libraries know code page 936; glibc knows both.
constexpr const char* kCp936Names[] = {"CP936", "GBK"};

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One code page 936 byte becomes at most three UTF-8 bytes (0x80 is the euro
// sign, U+20AC); a double-byte character, always in the basic plane, at most three.
constexpr std::size_t kMaxUtf8PerCp936Byte = 3;

}  // namespace

bool ConsoleWantsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return false;
  // "UTF-8" as glibc spells it; other C libraries also say "utf8" or "UTF8".
  std::string folded;
  for (const char* c = codeset; *c != '\0'; ++c) {
    if (*c == '-' || *c == '_') continue;
    folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
  }
  return folded == "utf8";
}

bool Cp936ToUtf8(std::string_view cp936, std::string* utf8) {
  iconv_t converter = kNoConverter;
  for (const char* name : kCp936Names) {
    converter = iconv_open("UTF-8", name);
    if (converter != kNoConverter) break;
  }
  if (converter == kNoConverter) return false;

  std::string out(cp936.size() * kMaxUtf8PerCp936Byte, '\0');
  // iconv's input pointer is not const-qualified, but the input is only read.
  char* in = const_cast<char*>(cp936.data());
  std::size_t in_left = cp936.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  const bool converted =
      iconv(converter, &in, &in_left, &next, &out_left) != static_cast<std::size_t>(-1) &&
      in_left == 0 &&
      iconv(converter, nullptr, nullptr, &next, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!converted) return false;
  out.resize(out.size() - out_left);
  *utf8 = std::move(out);
  return true;
}

}  // namespace zzd
