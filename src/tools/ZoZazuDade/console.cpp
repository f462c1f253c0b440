#include "tools/ZoZazuDade/console.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "package/package_limits.h"
#include "platform/console_stream.h"
#include "platform/console_text.h"
#include "platform/process.h"
#include "platform/text.h"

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

std::wstring Number(std::uint64_t value) { return std::to_wstring(value); }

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
  std::fputs("write failed: standard output\n", stderr);
  // An error of an earlier flush left no code behind; then no reason can be told.
  if (error.code != 0) PrintReason(L"standard output", ReasonOf(error));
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

void PrintDamagedPackageLine(std::int32_t read, std::int32_t count) {
  std::fprintf(Console(), "Damaged package: %d of %d items read\n", static_cast<int>(read),
               static_cast<int>(count));
}

void PrintReason(const std::wstring& what, const std::wstring& reason) {
  if (!g_lines_to_standard_error) std::fflush(stdout);
  std::fputs(kReasonPrefix, stderr);
  WriteWideText(stderr, g_error_terminal ? ForTerminal(what) : what);
  std::fputs(": ", stderr);
  WriteWideText(stderr, reason);
  std::fputs("\n", stderr);
  if (!g_lines_to_standard_error) std::fflush(stderr);
}

std::wstring ReasonOf(HostError error) { return HostErrorText(error); }

std::wstring ReasonOf(const PackageError& error) {
  using Kind = PackageError::Kind;
  const std::wstring at = L" at offset " + Number(error.offset);
  const std::wstring part = Utf8ToWide(error.part != nullptr ? error.part : "header");
  switch (error.kind) {
    case Kind::kNone:
      break;
    case Kind::kHost:
      return ReasonOf(error.host);
    case Kind::kNoMemory:
      return kReasonNoMemory;
    case Kind::kTooLarge:
      // A size of 0: a stream of unknown size, read only until it passed the limit.
      if (error.size == 0) return kReasonStandardInputTooLarge;
      return L"package is " + Number(error.size) + L" bytes, " + kReasonOverPackageLimit;
    case Kind::kNotPackage:
      return kReasonNotPackage;
    case Kind::kDamagedContainer:
      return L"damaged package: the container's " + part + L"," + at;
    case Kind::kUnknownScramble:
      return L"damaged package: the container's scramble method" + at + L" is unknown";
    case Kind::kScrambledMapping:
      return L"a scrambled container cannot be read mapped";
    case Kind::kDamagedImage:
      return L"damaged package: " + part + L"," + at;
    case Kind::kDamagedItem:
      return L"damaged package: item record " + Number(error.record) + at +
             L" points outside its section";
    case Kind::kDamagedNameIndex:
      return L"damaged package: name index record " + Number(error.record) + at +
             L" points outside the names";
    case Kind::kNoSuchEntry:
      return kReasonNoSuchEntry;
    case Kind::kOutOfRange:
      return L"no item at that position";
    case Kind::kReopened:
      return L"the reader was opened before";
  }
  return kReasonUnknown;
}

std::wstring ReasonOf(const SaveError& error) {
  switch (error.kind) {
    case SaveError::Kind::kNone:
      break;
    case SaveError::Kind::kHost:
      return ReasonOf(error.host);
    case SaveError::Kind::kNoMemory:
      return kReasonNoMemory;
    case SaveError::Kind::kTooLarge:
      return L"package would be " + Number(error.size) + L" bytes, " + kReasonOverPackageLimit;
  }
  return kReasonUnknown;
}

std::wstring ReasonOf(const FileReadError& error) {
  switch (error.kind) {
    case FileReadError::Kind::kNone:
      break;
    case FileReadError::Kind::kHost:
      return ReasonOf(error.host);
    case FileReadError::Kind::kTooLarge:
      return L"file is " + Number(error.size) +
             L" bytes, over the limit of 4 GiB - 1 for one entry";
    case FileReadError::Kind::kNoMemory:
      return kReasonNoMemory;
  }
  return kReasonUnknown;
}

}  // namespace zzd
