#include "tools/ZoZazuDade/console.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console_stream.h"
#include "platform/console_text.h"
#include "platform/host_error.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/messages.h"

namespace zzd {

namespace {

constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;

// Buffer of a line-buffered terminal; a longer line goes out in pieces of this size.
constexpr std::size_t kTerminalBufferSize = 4096;

// Storage for the console stream's buffer; never released, so it outlives the
// flush at exit.
char g_output_buffer[kOutputBufferSize];

// Whether the lines go to standard error, and whether the run is quiet. The
// stream itself is looked up at each print, so that whoever replaces stdout or
// stderr (a test that captures them) is followed.
bool g_lines_to_standard_error = false;
bool g_quiet = false;

// Set when the console stream, or standard error, is a terminal, which shows
// names with their control characters made harmless.
bool g_terminal = false;
bool g_error_terminal = false;

// Whether a terminal would act on the unit instead of showing it: C0 controls,
// DEL, C1 controls, and (POSIX) the lone bytes 0x80 to 0x9F of a name that is not
// UTF-8, which print as those bytes and are C1 controls to some terminals.
bool IsControl(wchar_t unit) {
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): a wide unit, whose bits all count
  const auto value = static_cast<std::uint32_t>(unit);
  return value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0x9F) || IsLoneC1Byte(unit);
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

std::FILE* Console() { return g_lines_to_standard_error ? stderr : stdout; }

}  // namespace

void SetUpConsole(bool lines_to_standard_error, bool quiet) {
  g_quiet = quiet;
  g_lines_to_standard_error = lines_to_standard_error;
  g_error_terminal = StandardErrorIsTerminal();
  g_terminal = lines_to_standard_error ? g_error_terminal : StandardOutputIsTerminal();
  if (g_terminal) {
    std::setvbuf(Console(), g_output_buffer, kTerminalBufferMode, kTerminalBufferSize);
  } else {
    std::setvbuf(Console(), g_output_buffer, _IOFBF, kOutputBufferSize);
  }
}

bool IsQuiet() { return g_quiet; }

bool FinishStandardOutput() {
  if (g_lines_to_standard_error) std::fflush(Console());
  bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  HostError error = flushed ? HostError{} : CurrentHostError();
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && !closed) error = CurrentHostError();
  if (flushed && closed) return true;
  // An error of an earlier flush left no code behind; then no reason can be told.
  PrintStandardOutputLost(error);
  return false;
}

void FlushStandardOutput() { std::fflush(Console()); }

void PrintText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), Console()); }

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
  // A text that the locale's code page cannot hold ends the Windows runtime's
  // output of that call, so the line feed goes in a call of its own.
  WriteWideText(Console(), text);
  PrintText("\n");
}

void PrintNumberLine(std::string_view prefix, std::int32_t number) {
  PrintText(prefix);
  std::fprintf(Console(), "%d\n", static_cast<int>(number));
}

void PrintReasonLine(std::string_view what, std::string_view reason) {
  PrintReason(Utf8ToWide(std::string(what)), Utf8ToWide(std::string(reason)));
}

void PrintErrorText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void PrintReason(const std::wstring& what, const std::wstring& reason) {
  if (!g_lines_to_standard_error) std::fflush(stdout);
  std::fputs(kReasonPrefix, stderr);
  WriteWideText(stderr, g_error_terminal ? ForTerminal(what) : what);
  std::fputs(": ", stderr);
  WriteWideText(stderr, reason);
  std::fputs("\n", stderr);
  if (!g_lines_to_standard_error) std::fflush(stderr);
}

}  // namespace zzd
