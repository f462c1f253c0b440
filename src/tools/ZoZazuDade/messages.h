// Every text the tool prints, and one function for each kind of line it prints.
//
// The front end and the tasks print only through these functions, so that the
// wording of every line and reason is found here; console.h carries them to the
// right stream. Texts are ASCII, except the usage text and one message, which are
// code page 936 bytes.
#ifndef ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_
#define ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/package_reader.h"
#include "package/package_stream.h"
#include "package/package_writer.h"
#include "platform/host_error.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/options.h"

namespace zzd {

// The usage text as code page 936 bytes, printed through PrintCp936Text: as these
// bytes, or converted to UTF-8 on a POSIX terminal whose locale uses UTF-8. Each
// line's text is in the comment above it.
inline constexpr char kUsageText[] =
    //  1 Usage:   zo_zazu_dade.exe <task> [task option]
    "Usage:   zo_zazu_dade.exe <task> [task option]\n"
    //  2
    "\n"
    //  3 task:
    "task:\n"
    //  4           -c, --pack            将一个目录打包
    "          -c, --pack            \xbd\xab\xd2\xbb\xb8\xf6\xc4\xbf\xc2\xbc\xb4\xf2\xb0\xfc\n"
    //  5           -e, --extract         将一个包中的内容解压到一个目录下
    "          -e, --extract         "
    "\xbd\xab\xd2\xbb\xb8\xf6\xb0\xfc\xd6\xd0\xb5\xc4\xc4\xda\xc8\xdd\xbd\xe2\xd1\xb9\xb5\xbd\xd2"
    "\xbb\xb8\xf6\xc4\xbf\xc2\xbc\xcf\xc2\n"
    //  6
    "\n"
    //  7
    "\n"
    //  8 1)打包:
    "1)\xb4\xf2\xb0\xfc:\n"
    //  9     zo_zazu_dade.exe -c  --input=<dir-name> --output=<out-file-name> [--qvlibver=x.x.x.x]
    "    zo_zazu_dade.exe -c  --input=<dir-name> --output=<out-file-name> [--qvlibver=x.x.x.x]\n"
    // 10           -i, --input=        输入的目录的路径
    "          -i, --input=        "
    "\xca\xe4\xc8\xeb\xb5\xc4\xc4\xbf\xc2\xbc\xb5\xc4\xc2\xb7\xbe\xb6\n"
    // 11           -o, --output=       输出的包的路径
    "          -o, --output=       \xca\xe4\xb3\xf6\xb5\xc4\xb0\xfc\xb5\xc4\xc2\xb7\xbe\xb6\n"
    // 12           --qv-libver=        指定qvlib库的版本
    "          --qv-libver=        \xd6\xb8\xb6\xa8qvlib\xbf\xe2\xb5\xc4\xb0\xe6\xb1\xbe\n"
    // 13           --qv-nocrypt        不加密qvlib
    "          --qv-nocrypt        \xb2\xbb\xbc\xd3\xc3\xdcqvlib\n"
    // 14           --exclude=          排除的路径（正则表达式）
    "          --exclude=          "
    "\xc5\xc5\xb3\xfd\xb5\xc4\xc2\xb7\xbe\xb6\xa3\xa8\xd5\xfd\xd4\xf2\xb1\xed\xb4\xef\xca\xbd\xa3"
    "\xa9\n"
    // 15           --disable-content-overlap 禁止数据重叠
    "          --disable-content-overlap \xbd\xfb\xd6\xb9\xca\xfd\xbe\xdd\xd6\xd8\xb5\xfe\n"
    // 16
    "\n"
    // 17
    "\n"
    // 18 2)解压:
    "2)\xbd\xe2\xd1\xb9:\n"
    // 19     zo_zazu_dade.exe  -e  --input=<file-name> --output=<out-dir-name>
    "    zo_zazu_dade.exe  -e  --input=<file-name> --output=<out-dir-name>\n"
    // 20           -i, --input=        输入的包的路径
    "          -i, --input=        \xca\xe4\xc8\xeb\xb5\xc4\xb0\xfc\xb5\xc4\xc2\xb7\xbe\xb6\n"
    // 21           -o, --output=       输出的目录的路径
    "          -o, --output=       "
    "\xca\xe4\xb3\xf6\xb5\xc4\xc4\xbf\xc2\xbc\xb5\xc4\xc2\xb7\xbe\xb6\n"
    // 22
    "\n"
    // 23
    "\n"
    // 24 3)列出内容:
    "3)\xc1\xd0\xb3\xf6\xc4\xda\xc8\xdd:\n"
    // 25     zo_zazu_dade.exe  --list  --input=<file-name>
    "    zo_zazu_dade.exe  --list  --input=<file-name>\n"
    // 26           -i, --input=        输入的包的路径
    "          -i, --input=        \xca\xe4\xc8\xeb\xb5\xc4\xb0\xfc\xb5\xc4\xc2\xb7\xbe\xb6\n"
    // 27
    "\n"
    // 28
    "\n"
    // 29 3)解压指定文件:
    "3)\xbd\xe2\xd1\xb9\xd6\xb8\xb6\xa8\xce\xc4\xbc\xfe:\n"
    // 30     zo_zazu_dade.exe  --extract-file  --input=<file-name> --name=<file-to-extract>
    "    zo_zazu_dade.exe  --extract-file  --input=<file-name> --name=<file-to-extract>\n"
    // 31           -i, --input=        输入的包的路径
    "          -i, --input=        \xca\xe4\xc8\xeb\xb5\xc4\xb0\xfc\xb5\xc4\xc2\xb7\xbe\xb6\n"
    // 32           -o, --output=       输出的文件路径
    "          -o, --output=       \xca\xe4\xb3\xf6\xb5\xc4\xce\xc4\xbc\xfe\xc2\xb7\xbe\xb6\n"
    // 33           --name=             要解压的文件名
    "          --name=             \xd2\xaa\xbd\xe2\xd1\xb9\xb5\xc4\xce\xc4\xbc\xfe\xc3\xfb\n"
    // 34
    "\n"
    // 35
    "\n";

// "没有指定有效的参数\n" (no valid arguments given), stored as code page 936 bytes on
// every host.
inline constexpr char kNoValidArgumentsMessage[] =
    "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n";

inline constexpr char kUsageHintMessage[] = "Please use -h or --help for usage\n";

// What standard input and output are called, as a path and in messages.
inline constexpr char kStandardStreamName[] = "-";

// Begins every reason line: "zo_zazu_dade: <what>: <reason>".
inline constexpr char kReasonPrefix[] = "zo_zazu_dade: ";

inline constexpr wchar_t kReasonNotPackage[] = L"not a package";
inline constexpr wchar_t kReasonNoSuchEntry[] = L"no such entry";
inline constexpr wchar_t kReasonNoMemory[] = L"not enough memory";
inline constexpr wchar_t kReasonUnknown[] = L"unknown error";
inline constexpr wchar_t kReasonOverPackageLimit[] = L"over the limit of 1 GiB";
inline constexpr wchar_t kReasonStandardInputTooLarge[] =
    L"package is more than 1073741824 bytes, over the limit of 1 GiB";
inline constexpr wchar_t kReasonTerminal[] =
    L"standard output is a terminal; a package is not written to one";
inline constexpr wchar_t kReasonUnsafeName[] =
    L"entry name would lead outside the output directory";
inline constexpr wchar_t kReasonNotDirectory[] = L"exists and is not a directory";
inline constexpr wchar_t kReasonDuplicate[] = L"another entry has the same name";
inline constexpr wchar_t kReasonContentTotal[] =
    L"the files would take the content past 4 GiB - 1 bytes";
inline constexpr wchar_t kReasonNoRelativePath[] =
    L"no path relative to the input directory can be formed";
inline constexpr wchar_t kReasonMissingPaths[] = L"needs both --input and --output";

inline constexpr wchar_t kReasonCutShort[] = L"the file was cut short while it was read";
// A task ended by an allocation that failed outside any step that reports it.
inline constexpr char kReasonTaskOutOfMemory[] = "out of memory";

// Why an exclusion pattern is refused, in the reason after "Bad exclude pattern"
// (RE2's own text passes through for what only RE2 refuses).
inline constexpr char kPatternNoControlEscapes[] = "\\c escapes are not supported";
inline constexpr char kPatternNoUnicodeEscapes[] = "\\u escapes are not supported";
inline constexpr char kPatternHexEscapeNeedsTwoDigits[] = "\\x needs two hex digits";
inline constexpr char kPatternNoBackreferences[] = "backreferences are not supported";
inline constexpr char kPatternBadEscapeInBrackets[] = "bad escape in brackets";
inline constexpr char kPatternBadEscape[] = "bad escape";
inline constexpr char kPatternBadGroup[] = "bad group";
inline constexpr char kPatternBadRange[] = "bad range";
inline constexpr char kPatternBadRepeatCount[] = "bad repeat count";
inline constexpr char kPatternNoCollatingElements[] = "collating elements are not supported";
inline constexpr char kPatternNoLookahead[] = "lookahead is not supported";
inline constexpr char kPatternMissingParen[] = "missing ')'";
inline constexpr char kPatternMissingClassEnd[] = "missing ':]'";
inline constexpr char kPatternMissingBracket[] = "missing ']'";
inline constexpr char kPatternNestedTooDeeply[] = "nested too deeply";
inline constexpr char kPatternNothingToRepeat[] = "nothing to repeat";
inline constexpr char kPatternRepeatCountOver1000[] = "repeat count over 1000";
inline constexpr char kPatternTrailingBackslash[] = "trailing backslash";
inline constexpr char kPatternUnknownClass[] = "unknown character class";
inline constexpr char kPatternUnmatchedParen[] = "unmatched ')'";

// Why a command-line element that the scanner could not take was refused.
enum class UnknownOptionReason : std::uint8_t {
  kTakesNoArgument,        // "--name=value" for an option without an argument
  kUnknownOrAbbreviation,  // a long option that matches none, or several
  kUnknownLetter,          // a short option letter that is not one
};

// The task's name in the reason line of a failure that ended it from outside
// any of its steps.
inline const char* TaskName(TaskKind task) {
  switch (task) {
    case kTaskPack:
      return "pack";
    case kTaskList:
      return "list";
    case kTaskExtract:
      return "extract";
    case kTaskExtractFile:
    case kTaskNone:
      break;
  }
  return "extract-file";
}

// The reasons in the user's words.

inline std::wstring ReasonNumber(std::uint64_t value) { return std::to_wstring(value); }

inline std::wstring ReasonOf(HostError error) { return HostErrorText(error); }

inline std::wstring ReasonOf(const PackageError& error) {
  using Kind = PackageError::Kind;
  const std::wstring at = L" at offset " + ReasonNumber(error.offset);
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
      return L"package is " + ReasonNumber(error.size) + L" bytes, " + kReasonOverPackageLimit;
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
      return L"damaged package: item record " + ReasonNumber(error.record) + at +
             L" points outside its section";
    case Kind::kDamagedNameIndex:
      return L"damaged package: name index record " + ReasonNumber(error.record) + at +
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

inline std::wstring ReasonOf(const SaveError& error) {
  switch (error.kind) {
    case SaveError::Kind::kNone:
      break;
    case SaveError::Kind::kHost:
      return ReasonOf(error.host);
    case SaveError::Kind::kNoMemory:
      return kReasonNoMemory;
    case SaveError::Kind::kTooLarge:
      return L"package would be " + ReasonNumber(error.size) + L" bytes, " +
             kReasonOverPackageLimit;
  }
  return kReasonUnknown;
}

inline std::wstring ReasonOf(const FileReadError& error) {
  switch (error.kind) {
    case FileReadError::Kind::kNone:
      break;
    case FileReadError::Kind::kHost:
      return ReasonOf(error.host);
    case FileReadError::Kind::kTooLarge:
      return L"file is " + ReasonNumber(error.size) +
             L" bytes, over the limit of 4 GiB - 1 for one entry";
    case FileReadError::Kind::kNoMemory:
      return kReasonNoMemory;
  }
  return kReasonUnknown;
}

// "file of <size> bytes or more is over the package limit of 1 GiB": a file too
// large for any package, refused before it is read.
inline std::string FileOverPackageLimitReason(std::uint64_t size) {
  return "file of " + std::to_string(size) + " bytes or more is over the package limit of 1 GiB";
}

// The front end's lines.

// The fixed banner that every run begins with, naming when the tool was built.
inline void PrintBanner(std::string_view build_date, std::string_view build_time,
                        std::string_view build_timestamp) {
  PrintText("******\n");
  PrintText("* zo_zazu_dade Version:\n");
  PrintText("*   Build :    ");
  PrintText(build_date);
  PrintText("  ");
  PrintText(build_time);
  PrintText("\n");
  PrintText("*   Timestamp: ");
  PrintText(build_timestamp);
  PrintText("\n");
  PrintText("******\n\n");
}

// "zo_zazu_dade <version>".
inline void PrintVersionLine(std::string_view version) {
  PrintText("zo_zazu_dade ");
  PrintText(version);
  PrintText("\n");
}

inline void PrintUsageText() { PrintCp936Text(kUsageText); }

// A task that needs --input and --output was given only one, or neither;
// task_option ("-c" or "-e") names the task in the reason.
inline void PrintNoValidArguments(const std::wstring& task_option) {
  PrintCp936Text(kNoValidArgumentsMessage);
  PrintText(kUsageHintMessage);
  PrintReason(task_option, kReasonMissingPaths);
}

// The command line named no task.
inline void PrintNoTaskGiven() {
  PrintText("Incorrect arguments given!\n");
  PrintText(kUsageHintMessage);
  PrintReason(L"command line", L"no task given: one of -c, -e, -l or -x");
}

// An option's argument of length bytes does not fit in the capacity of its field.
inline void PrintArgumentTooLong(const std::string& long_name, std::size_t length,
                                 std::size_t capacity) {
  PrintText("Option '");
  PrintText(long_name);
  PrintText("' argument too long\n");
  PrintText(kUsageHintMessage);
  PrintReason(AnsiToWide(long_name), L"the argument is " + std::to_wstring(length) +
                                         L" bytes, longer than the " +
                                         std::to_wstring(capacity - 1) + L" it may have");
}

// A second task option, element as typed.
inline void PrintSecondTask(const std::string& element) {
  PrintText("Invalid task\n");
  PrintReason(AnsiToWide(element), L"a second task; one run does one task");
}

// An option that only the pack task takes, given to another task; name without
// its dashes.
inline void PrintPackOnlyOption(std::string_view name, const std::string& long_name) {
  PrintText("Inappropriate option ");
  PrintText(name);
  PrintText(".\n");
  PrintReason(AnsiToWide(long_name), L"only the pack task (-c) takes this option; ignored");
}

// An option that needs an argument came last, element as typed.
inline void PrintMissingArgument(const std::string& element) {
  PrintText("Option '");
  PrintText(element);
  PrintText("' require a argument\n");
  PrintText(kUsageHintMessage);
  PrintReason(AnsiToWide(element), L"the option needs an argument");
}

// An element the scanner could not take, and the one after it, as typed; the
// reason line follows with PrintUnknownOptionReason.
inline void PrintUnknownOption(const std::string& element, const std::string& next_element) {
  PrintText("Unknown option '");
  PrintText(element);
  PrintText("' or '");
  PrintText(next_element);
  PrintText("'\n");
  PrintText(kUsageHintMessage);
}

inline void PrintUnknownOptionReason(const std::string& what, UnknownOptionReason why) {
  switch (why) {
    case UnknownOptionReason::kTakesNoArgument:
      PrintReason(AnsiToWide(what), L"the option takes no argument");
      return;
    case UnknownOptionReason::kUnknownOrAbbreviation:
      PrintReason(AnsiToWide(what), L"unknown option, or an abbreviation of several");
      return;
    case UnknownOptionReason::kUnknownLetter:
      PrintReason(AnsiToWide(what), L"unknown option");
      return;
  }
}

// The lines of the tasks.

// The package could not be opened as a valid one; what names it in the reason.
inline void PrintLoadFailed(const std::wstring& what, const std::wstring& reason) {
  PrintText("Load failed\n");
  PrintReason(what, reason);
}

// The package could not be saved at output; what names the failure in the
// reason line (the output, or the task when no step of it failed).
inline void PrintSaveFailed(const std::wstring& output, const std::wstring& what,
                            const std::wstring& reason) {
  PrintWideLine("Save failed: ", output);
  PrintReason(what, reason);
}

inline void PrintSaveFailed(const std::wstring& output, const std::wstring& reason) {
  PrintSaveFailed(output, output, reason);
}

// A file or directory could not be written at target.
inline void PrintWriteFailed(const std::wstring& target, const std::wstring& reason) {
  PrintWideLine("write failed: ", target);
  PrintReason(target, reason);
}

// A walk over the items ended at a record that could not be read.
inline void PrintDamagedPackage(std::int32_t read, std::int32_t count, const std::wstring& package,
                                const std::wstring& reason) {
  PrintText("Damaged package: " + std::to_string(read) + " of " + std::to_string(count) +
            " items read\n");
  PrintReason(package, reason);
}

inline void PrintItemCount(std::int32_t count) { PrintNumberLine("Item Count = ", count); }

// The "[d]: " or "[f]: " line of an item, with its name or its path below the
// output directory.
inline void PrintItemLine(bool is_directory, const std::wstring& name) {
  PrintWideLine(is_directory ? "[d]: " : "[f]: ", name);
}

// The result of extract-file without an output: the item's name, then its size.
inline void PrintItemNameAndSize(const std::wstring& name, std::int32_t size) {
  PrintWideLine("", name);
  PrintNumberLine("size: ", size);
}

// No item has the name asked for.
inline void PrintNotFound(const std::wstring& name, const std::wstring& reason) {
  PrintText("Not found\n");
  PrintReason(name, reason);
}

inline void PrintExtractSuccess() { PrintText("Extract success\n"); }

// Pack's header: the absolute input directory and output.
inline void PrintPackHeader(const std::wstring& input, const std::wstring& output) {
  PrintWideLine("input:  ", input);
  PrintWideLine("output: ", output);
  PrintText("=================\n");
}

// Ends pack's entry lines.
inline void PrintPackFooter() { PrintText("===============\n"); }

inline void PrintPackSuccess() { PrintText("Pack success\n"); }

// An entry added to the package, shown by its relative path.
inline void PrintAddLine(const std::wstring& shown) { PrintWideLine("Add: ", shown); }

// An entry that could not be added; its reason line follows.
inline void PrintAddFailedLine(const std::wstring& shown) { PrintWideLine("Add failed: ", shown); }

// The input directory is missing or no directory.
inline void PrintInputNotDirectory(const std::wstring& input, bool missing) {
  PrintAddFailedLine(input);
  PrintReasonLine(WideToUtf8(input), missing ? "no such directory" : "not a directory");
}

// The package being written lies in the tree, at relative path entry_path, and is
// left out of it.
inline void PrintLeftOutOwnPackage(const std::wstring& entry_path) {
  PrintReasonLine(WideToUtf8(entry_path), "left out: it is the package being written");
}

// An exclusion pattern that cannot be used.
inline void PrintBadExcludePattern(const std::string& pattern, const std::string& reason) {
  PrintText("Bad exclude pattern: ");
  PrintText(pattern);
  PrintText("\n");
  PrintReasonLine("--exclude=" + pattern, reason);
}

// What was printed could not all reach standard output; error is 0 when the
// host left no reason.
inline void PrintStandardOutputLost(HostError error) {
  PrintErrorText("write failed: standard output\n");
  if (error.code != 0) PrintReason(L"standard output", ReasonOf(error));
}

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_
