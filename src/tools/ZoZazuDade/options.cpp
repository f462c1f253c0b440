#include "tools/ZoZazuDade/options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/option_scanner.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/messages.h"
#include "zzd_version.h"

namespace zzd {

namespace {

// The usage text as code page 936 bytes, printed through PrintCp936Text: as these
// bytes, or converted to UTF-8 on a POSIX terminal whose locale uses UTF-8. Each
// line's text is in the comment above it.
constexpr const char kUsageText[] =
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

// Positions in kFrontEndLongOptions; the entries without a short letter report 0 and are
// told apart by these.
enum LongOptionIndex : int {
  kHelpIndex,
  kPackIndex,
  kExtractIndex,
  kListIndex,
  kExtractFileIndex,
  kInputIndex,
  kOutputIndex,
  kLibVersionIndex,
  kExcludeIndex,
  kNoScrambleIndex,
  kDisableOverlapIndex,
  kNameIndex,
  kVersionIndex,
  kQuietIndex,
  kLongOptionCount,
};

// Whether messages are printed: not while the entry point previews the options.
bool g_silent = false;

void Say(std::string_view text) {
  if (!g_silent) PrintText(text);
}

void Reason(const std::string& what, const std::wstring& reason) {
  if (!g_silent) PrintReason(AnsiToWide(what), reason);
}

// A text of the argument vector for a message; the element after the last one is the
// vector's terminating null, which prints as empty.
const char* ElementText(char** argv, int argc, int index) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return "";
  return argv[index];
}

std::string LongName(LongOptionIndex option) {
  return std::string("--") + kFrontEndLongOptions[option].name;
}

// Copies an option's argument into its field; a text that does not fit rejects the
// command line rather than being cut, since a cut path names some other file.
bool StoreArgument(char* field, std::size_t capacity, const char* argument,
                   LongOptionIndex option) {
  if (CopyBounded(field, capacity, argument)) return true;
  Say("Option '");
  Say(LongName(option));
  Say("' argument too long\n");
  Say(kUsageHintMessage);
  Reason(LongName(option), L"the argument is " + std::to_wstring(std::strlen(argument)) +
                               L" bytes, longer than the " + std::to_wstring(capacity - 1) +
                               L" it may have");
  return false;
}

// The option that the scanner could not take, as the user typed it, and why.
void ReasonForUnknown(const OptionScanner& scanner, int argc, char** argv) {
  const std::string element = ElementText(argv, argc, scanner.next_index() - 1);
  if (element.rfind("--", 0) == 0) {
    const std::string::size_type equals = element.find('=');
    if (equals != std::string::npos && scanner.error_option() != 0) {
      Reason(element.substr(0, equals), L"the option takes no argument");
    } else {
      Reason(element.substr(0, equals), L"unknown option, or an abbreviation of several");
    }
    return;
  }
  const int letter = scanner.error_option();
  Reason(letter > 0 && letter < 0x80 ? std::string("-") + static_cast<char>(letter) : element,
         L"unknown option");
}

// Sets the task and empties the fields that it reads.
void StartTask(Options& options, TaskKind task) {
  options.task = task;
  switch (task) {
    case kTaskPack:
      options.input[0] = '\0';
      options.output[0] = '\0';
      options.noScramble = false;
      options.disableOverlap = false;
      break;
    case kTaskExtract:
      options.input[0] = '\0';
      options.output[0] = '\0';
      break;
    case kTaskList:
      options.input[0] = '\0';
      break;
    case kTaskExtractFile:
      options.input[0] = '\0';
      options.output[0] = '\0';
      options.name[0] = '\0';
      break;
    case kTaskNone:
      break;
  }
}

// The task of one of the letters c, e, l and x. Any other letter also gives
// extract-file: the caller passes only those four.
TaskKind TaskOfLetterOrExtractFile(int letter) {
  switch (letter) {
    case 'c':
      return kTaskPack;
    case 'e':
      return kTaskExtract;
    case 'l':
      return kTaskList;
    default:
      return kTaskExtractFile;
  }
}

// The options that only pack takes; with any other task they are reported and ignored.
bool ApplyPackOnlyOption(Options& options, int index, const char* argument) {
  switch (index) {
    case kLibVersionIndex:
      return StoreArgument(options.libVersion, sizeof options.libVersion, argument,
                           kLibVersionIndex);
    case kExcludeIndex:
      // Each pattern adds to the ones before.
      if (!StoreArgument(options.exclude, sizeof options.exclude, argument, kExcludeIndex)) {
        return false;
      }
      options.excludes.emplace_back(options.exclude);
      return true;
    case kNoScrambleIndex:
      options.noScramble = true;
      return true;
    case kDisableOverlapIndex:
      options.disableOverlap = true;
      return true;
    default:
      return true;
  }
}

// The end-of-options checks, made when the scanner has no more options.
bool CheckComplete(const Options& options) {
  const bool pack_or_extract = options.task == kTaskPack || options.task == kTaskExtract;
  if (pack_or_extract && (options.input[0] == '\0' || options.output[0] == '\0')) {
    if (!g_silent) PrintCp936Text(kNoValidArgumentsMessage);
    Say(kUsageHintMessage);
    Reason(options.task == kTaskPack ? "-c" : "-e", kReasonMissingPaths);
    return false;
  }
  if (options.task == kTaskNone) {
    Say("Incorrect arguments given!\n");
    Say(kUsageHintMessage);
    Reason("command line", L"no task given: one of -c, -e, -l or -x");
    return false;
  }
  return true;
}

}  // namespace

const char kFrontEndShortOptions[] = ":hcelxki:o:n:Vq";

const LongOption kFrontEndLongOptions[kLongOptionCount + 1] = {
    {"help", OptionArgument::kNone, nullptr, 'h'},
    {"pack", OptionArgument::kNone, nullptr, 'c'},
    {"extract", OptionArgument::kNone, nullptr, 'e'},
    {"list", OptionArgument::kNone, nullptr, 'l'},
    {"extract-file", OptionArgument::kNone, nullptr, 'x'},
    {"input", OptionArgument::kRequired, nullptr, 'i'},
    {"output", OptionArgument::kRequired, nullptr, 'o'},
    {"qv-libver", OptionArgument::kRequired, nullptr, 0},
    {"exclude", OptionArgument::kRequired, nullptr, 0},
    {"qv-nocrypt", OptionArgument::kNone, nullptr, 0},
    {"disable-content-overlap", OptionArgument::kNone, nullptr, 0},
    {"name", OptionArgument::kRequired, nullptr, 'n'},
    {"version", OptionArgument::kNone, nullptr, 'V'},
    {"quiet", OptionArgument::kNone, nullptr, 'q'},
    {nullptr, OptionArgument::kNone, nullptr, 0},
};

bool CopyBounded(char* destination, std::size_t capacity, const char* source) {
  const std::size_t length = std::strlen(source);
  if (length >= capacity) return false;
  std::memcpy(destination, source, length + 1);
  return true;
}

void PrintUsage() {
  if (!g_silent) PrintCp936Text(kUsageText);
}

void PrintVersion() { PrintText("zo_zazu_dade " ZZD_VERSION "\n"); }

bool IsStandardStream(const char* text) { return std::strcmp(text, kStandardStreamName) == 0; }

void PreviewOptions(Options& options, int argc, char** argv) {
  // The scanner moves the elements of the vector it scans; the real parse must
  // see them as they came.
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  g_silent = true;
  ParseOptions(options, argc, copy.data());
  g_silent = false;
}

bool ParseOptions(Options& options, int argc, char** argv) {
  options = Options{};
  OptionScanner scanner(argc, argv, kFrontEndShortOptions, kFrontEndLongOptions);
  for (;;) {
    const int value = scanner.Next();
    switch (value) {
      case OptionScanner::kEnd:
        // -V asks for nothing but the version: no task needs its options then.
        return options.showVersion || CheckComplete(options);
      case 'c':
      case 'e':
      case 'l':
      case 'x':
        if (options.task != kTaskNone) {
          Say("Invalid task\n");
          Reason(ElementText(argv, argc, scanner.next_index() - 1),
                 L"a second task; one run does one task");
          return false;
        }
        StartTask(options, TaskOfLetterOrExtractFile(value));
        break;
      case 'i':
        if (options.task != kTaskNone &&
            !StoreArgument(options.input, sizeof options.input, scanner.argument(), kInputIndex)) {
          return false;
        }
        break;
      case 'o':
        if ((options.task == kTaskPack || options.task == kTaskExtract ||
             options.task == kTaskExtractFile) &&
            !StoreArgument(options.output, sizeof options.output, scanner.argument(),
                           kOutputIndex)) {
          return false;
        }
        break;
      case 'n':
        if (options.task == kTaskExtractFile &&
            !StoreArgument(options.name, sizeof options.name, scanner.argument(), kNameIndex)) {
          return false;
        }
        break;
      case 'h':
        PrintUsage();
        return true;
      case 'V':
        options.showVersion = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 0:
        if (options.task == kTaskPack) {
          if (!ApplyPackOnlyOption(options, scanner.option_index(), scanner.argument())) {
            return false;
          }
        } else {
          const auto index = static_cast<LongOptionIndex>(scanner.option_index());
          Say("Inappropriate option ");
          Say(kFrontEndLongOptions[index].name);
          Say(".\n");
          Reason(LongName(index), L"only the pack task (-c) takes this option; ignored");
        }
        break;
      case OptionScanner::kMissingArgument:
        Say("Option '");
        Say(ElementText(argv, argc, scanner.next_index() - 1));
        Say("' require a argument\n");
        Say(kUsageHintMessage);
        Reason(ElementText(argv, argc, scanner.next_index() - 1), L"the option needs an argument");
        return false;
      case OptionScanner::kUnknown:
        Say("Unknown option '");
        Say(ElementText(argv, argc, scanner.next_index() - 1));
        Say("' or '");
        Say(ElementText(argv, argc, scanner.next_index()));
        Say("'\n");
        Say(kUsageHintMessage);
        ReasonForUnknown(scanner, argc, argv);
        return false;
      default:
        // -k, and any value the tables cannot produce: no effect.
        break;
    }
  }
}

}  // namespace zzd
