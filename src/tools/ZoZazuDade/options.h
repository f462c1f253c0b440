// The parsed command line and the parser that fills it.
#ifndef ZZD_TOOLS_ZOZAZUDADE_OPTIONS_H_
#define ZZD_TOOLS_ZOZAZUDADE_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/option_scanner.h"

namespace zzd {

// Which task the command line names.
enum TaskKind : std::int32_t {
  kTaskNone = 0,
  kTaskPack = 1,
  kTaskExtract = 2,
  kTaskList = 3,
  kTaskExtractFile = 4,
};

inline constexpr std::size_t kPathTextCapacity = 260;    // input, output, name, exclude
inline constexpr std::size_t kVersionTextCapacity = 32;  // libVersion

// Filled by ParseOptions, owned by the entry point, only read by the tasks. Texts
// are NUL-terminated bytes in the ANSI code page, exactly as typed.
struct Options {
  TaskKind task = kTaskNone;
  char input[kPathTextCapacity] = {};          // pack: directory; others: package file
  char output[kPathTextCapacity] = {};         // pack: package; extract: directory; -x: file
  char libVersion[kVersionTextCapacity] = {};  // library version text (not used by pack)
  char name[kPathTextCapacity] = {};           // entry name for extract-file
  bool noScramble = false;                     // do not scramble (not used by pack)
  char exclude[kPathTextCapacity] = {};        // the last exclusion pattern given
  // Every exclusion pattern given, in order, each within the capacity of exclude;
  // a path that any of them matches is left out.
  std::vector<std::string> excludes;
  bool disableOverlap = false;  // keep the content-overlap search off
  bool quiet = false;           // -q: no banner, progress or success lines
  bool showVersion = false;     // -V: print the version and run no task
};

// Whether a text names standard input or output ("-") rather than a file.
bool IsStandardStream(const char* text);

// The tables ParseOptions hands to the option scanner: the short options (with a
// leading ':' for missing arguments) and the long options, ended by a null name.
extern const char kFrontEndShortOptions[];
extern const LongOption kFrontEndLongOptions[];

// Fills options from the command line, printing every message itself. True when
// parsing ended normally, at -h (then task may be kTaskNone) or at -V (then
// showVersion is set); false when the command line is rejected.
bool ParseOptions(Options& options, int argc, char** argv);

// Fills options as ParseOptions does, on a copy of the vector and printing
// nothing, so that the entry point knows how the console is to be set up before
// it prints the banner.
void PreviewOptions(Options& options, int argc, char** argv);

// Prints "zo_zazu_dade <version>\n".
void PrintVersion();

// Prints the usage text (code page 936 bytes; UTF-8 under a UTF-8 locale on POSIX)
// to standard output.
void PrintUsage();

// Stores source in the fixed buffer; false (destination unchanged) when it does not
// fit, terminator included.
bool CopyBounded(char* destination, std::size_t capacity, const char* source);

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_OPTIONS_H_
