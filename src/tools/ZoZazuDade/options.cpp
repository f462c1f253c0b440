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
  if (!g_silent) PrintArgumentTooLong(LongName(option), std::strlen(argument), capacity);
  return false;
}

// The option that the scanner could not take, as the user typed it, and why.
void ReasonForUnknown(const OptionScanner& scanner, int argc, char** argv) {
  if (g_silent) return;
  const std::string element = ElementText(argv, argc, scanner.next_index() - 1);
  if (element.rfind("--", 0) == 0) {
    const std::string::size_type equals = element.find('=');
    if (equals != std::string::npos && scanner.error_option() != 0) {
      PrintUnknownOptionReason(element.substr(0, equals), UnknownOptionReason::kTakesNoArgument);
    } else {
      PrintUnknownOptionReason(element.substr(0, equals),
                               UnknownOptionReason::kUnknownOrAbbreviation);
    }
    return;
  }
  const int letter = scanner.error_option();
  PrintUnknownOptionReason(
      letter > 0 && letter < 0x80 ? std::string("-") + static_cast<char>(letter) : element,
      UnknownOptionReason::kUnknownLetter);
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
    if (!g_silent) PrintNoValidArguments(options.task == kTaskPack ? L"-c" : L"-e");
    return false;
  }
  if (options.task == kTaskNone) {
    if (!g_silent) PrintNoTaskGiven();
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
  if (!g_silent) PrintUsageText();
}

void PrintVersion() { PrintVersionLine(ZZD_VERSION); }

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
          if (!g_silent) PrintSecondTask(ElementText(argv, argc, scanner.next_index() - 1));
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
          if (!g_silent) PrintPackOnlyOption(kFrontEndLongOptions[index].name, LongName(index));
        }
        break;
      case OptionScanner::kMissingArgument:
        if (!g_silent) PrintMissingArgument(ElementText(argv, argc, scanner.next_index() - 1));
        return false;
      case OptionScanner::kUnknown:
        if (!g_silent) {
          PrintUnknownOption(ElementText(argv, argc, scanner.next_index() - 1),
                             ElementText(argv, argc, scanner.next_index()));
        }
        ReasonForUnknown(scanner, argc, argv);
        return false;
      default:
        // -k, and any value the tables cannot produce: no effect.
        break;
    }
  }
}

}  // namespace zzd
