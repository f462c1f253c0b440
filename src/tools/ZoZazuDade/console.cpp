#include "tools/ZoZazuDade/console.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console_text.h"

#include "platform/process.h"

#ifndef _WIN32
#include "platform/text.h"
#endif

namespace zzd {

namespace {

// A byte B of a name that is not UTF-8 is held as the unit kLoneByteBase + B on
// POSIX; Windows names have no such units.
#ifdef _WIN32
constexpr std::uint32_t kLoneByteBase = 0;
#else
constexpr std::uint32_t kLoneByteBase = 0xDC00;
#endif

constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;

// Buffer of a line-buffered terminal; a longer line goes out in pieces of this size.
constexpr std::size_t kTerminalBufferSize = 4096;

// Storage for standard output's buffer; never released, so it outlives the flush
// at exit.
char g_output_buffer[kOutputBufferSize];

// Set when standard output is a terminal, which shows names with their control
// characters made harmless.
bool g_terminal = false;

// Whether a terminal would act on the unit instead of showing it: C0 controls,
// DEL, C1 controls, and (POSIX) the lone bytes 0x80 to 0x9F of a name that is not
// UTF-8, which print as those bytes and are C1 controls to some terminals.
bool IsControl(wchar_t unit) {
  const auto value = static_cast<std::uint32_t>(unit);
  if (value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0x9F)) return true;
  return kLoneByteBase != 0 && value >= kLoneByteBase + 0x80 && value <= kLoneByteBase + 0x9F;
}

// The text as a terminal is to show it: each control character as '?', as ls
// shows names on a terminal.
std::wstring ForTerminal(const std::wstring& text) {
  std::wstring shown = text;
  for (wchar_t& unit : shown) {
    if (unit != L'\0' && IsControl(unit)) unit = L'?';
  }
  return shown;
}

}  // namespace

void BufferStandardOutput() {
  g_terminal = StandardOutputIsTerminal();
  if (g_terminal) {
    std::setvbuf(stdout, g_output_buffer, kTerminalBufferMode, kTerminalBufferSize);
  } else {
    std::setvbuf(stdout, g_output_buffer, _IOFBF, kOutputBufferSize);
  }
}

bool FinishStandardOutput() {
  const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && closed) return true;
  std::fputs("write failed: standard output\n", stderr);
  return false;
}

void FlushStandardOutput() { std::fflush(stdout); }

void PrintText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintCp936Text(std::string_view text) {
  std::string utf8;
  if (ConsoleWantsUtf8() && Cp936ToUtf8(text, &utf8)) {
    PrintText(utf8);
  } else {
    PrintText(text);
  }
}

void PrintWideLine(std::string_view prefix, const std::wstring& raw_text) {
  // A pipe or a file gets the exact bytes.
  std::wstring shown;
  if (g_terminal) shown = ForTerminal(raw_text);
  const std::wstring& text = g_terminal ? shown : raw_text;
  PrintText(prefix);
#ifdef _WIN32
  // The Microsoft C runtime's own printf, which converts "%ws" through the process
  // locale. MinGW's printf replacement, which libstdc++ always selects for
  // std::printf, takes "%ws" for something else. A text that the locale's code page
  // cannot hold ends the runtime's output of that call, so the line feed goes in a
  // call of its own. GCC's check of the runtime's formats does not know the 'w' size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  __ms_printf("%ws", text.c_str());
#pragma GCC diagnostic pop
  PrintText("\n");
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

void PrintReasonLine(std::string_view what, std::string_view reason) {
  std::fflush(stdout);
  std::string line = "zo_zazu_dade: ";
  line += what;
  line += ": ";
  line += reason;
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void PrintDamagedPackageLine(std::int32_t read, std::int32_t count) {
  std::printf("Damaged package: %d of %d items read\n", static_cast<int>(read),
              static_cast<int>(count));
}

}  // namespace zzd
