// Console output of the front end and the tasks: progress and result lines, and
// the reason of every failure.
//
// The lines go to standard output, unless standard output carries the data the
// run makes (a package or an item's bytes written to "-"): then every line goes to
// standard error, so that the data stream holds nothing else. The reason of a
// failure always goes to standard error, as "zo_zazu_dade: <what>: <reason>", right
// after the line that reports the failure.
//
// The console stream is set up by the entry point, ahead of the banner. On a
// terminal it is line-buffered, so that a person sees each line as it is printed.
// Anywhere else (a file, a pipe) it is fully buffered in one large buffer for the
// whole run, because a task prints a line per entry and a tree of tens of
// thousands of entries would otherwise cost a write per line. Everything reaches
// the stream in order; FinishStandardOutput flushes and closes it at the end of
// the run.
#ifndef ZZD_TOOLS_ZOZAZUDADE_CONSOLE_H_
#define ZZD_TOOLS_ZOZAZUDADE_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zzd {

// Chooses the console stream (standard error when lines_to_standard_error is set,
// else standard output) and its buffering, and whether the run is quiet. Call
// before anything is printed: a stream accepts a buffer only before its first
// operation.
void SetUpConsole(bool lines_to_standard_error, bool quiet);

// With --quiet: the banner, the progress lines and the success lines are left out;
// failure lines, their reasons and the results that a task exists to print stay.
bool IsQuiet();

// Flushes and closes standard output, and flushes standard error. False when
// anything printed could not be written (the error may have happened at any
// earlier flush) or closing failed; then one line on standard error says so.
// Nothing may be printed after it.
bool FinishStandardOutput();

// Hands everything printed so far to standard output, so that it comes before
// bytes that the task writes to a file which may be that same output.
void FlushStandardOutput();

// Writes the bytes as they are, embedded NULs included.
void PrintText(std::string_view text);

// Writes a text stored as code page 936 bytes (the usage text, the Chinese message)
// as the console shows it: converted to UTF-8 in one piece when the locale that the
// entry point set has the character set UTF-8 (POSIX only), otherwise as the bytes
// themselves, so that under the C locale the output is exactly the stored text.
void PrintCp936Text(std::string_view text);

// Writes prefix, text as "%ws" prints it (up to its first NUL), and a line feed. On POSIX a wide
// text prints as its UTF-8 form, so that a name prints as the bytes it has on disk whatever the
// locale (a lone U+DC00+B unit prints as the byte B); on Windows it is converted through the
// process locale.
void PrintWideLine(std::string_view prefix, const std::wstring& text);

// Writes prefix, the number in decimal, and a line feed: printf("<prefix>%d\n").
void PrintNumberLine(std::string_view prefix, std::int32_t number);

// Writes "zo_zazu_dade: <what>: <reason>\n" on standard error: why the failure
// whose line was just printed happened. Standard output is flushed first, so that
// where both streams reach one place the reason follows its line.
void PrintReasonLine(std::string_view what, std::string_view reason);

// Writes "zo_zazu_dade: <what>: <reason>\n" on standard error, after whatever the
// console holds, so that the reason follows its failure line also when both
// streams go to one place.
void PrintReason(const std::wstring& what, const std::wstring& reason);

// Writes the bytes on standard error, as they are.
void PrintErrorText(std::string_view text);

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_CONSOLE_H_
