#include "tools/ZoZazuDade/console.h"

#include <cstdio>
#include <string>

#include "platform/console_text.h"

#ifndef _WIN32
#include "platform/text.h"
#endif

namespace zzd {

namespace {

constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;

// Storage for standard output's buffer; never released, so it outlives the flush
// at exit.
char g_output_buffer[kOutputBufferSize];

}  // namespace

void BufferStandardOutput() { std::setvbuf(stdout, g_output_buffer, _IOFBF, kOutputBufferSize); }

void PrintText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintCp936Text(std::string_view text) {
  std::string utf8;
  if (ConsoleWantsUtf8() && Cp936ToUtf8(text, &utf8)) {
    PrintText(utf8);
  } else {
    PrintText(text);
  }
}

void PrintWideLine(std::string_view prefix, const std::wstring& text) {
  PrintText(prefix);
#ifdef _WIN32
  // The C runtime converts "%ls" through the process locale, as "%ws" does.
  std::printf("%ls\n", text.c_str());
#else
  // Never "%ls" here: under the C locale it drops the whole line. Like any "%ws"
  // print, the text ends at its first NUL.
  std::string bytes = WideToUtf8(text.substr(0, text.find(L'\0')));
  bytes.push_back('\n');
  PrintText(bytes);
#endif
}

void PrintNumberLine(std::string_view prefix, std::int32_t number) {
  PrintText(prefix);
  std::printf("%d\n", static_cast<int>(number));
}

}  // namespace zzd
