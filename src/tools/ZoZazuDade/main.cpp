// Entry point of zo_zazu_dade: banner, command line, then the one task it names.
#include <clocale>
#include <cstdint>

#include "platform/process.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/options.h"
#include "tools/ZoZazuDade/tasks.h"

namespace {

void PrintBanner() {
  zzd::PrintText("******\n");
  zzd::PrintText("* zo_zazu_dade Version:\n");
  zzd::PrintText("*   Build :    " __DATE__ "  " __TIME__ "\n");
  zzd::PrintText("*   Timestamp: " __TIMESTAMP__ "\n");
  zzd::PrintText("******\n\n");
}

// Whether standard output carries the data that the run makes (a package, or an
// item's bytes, written to "-"), so that every console line goes to standard error.
bool OutputIsData(const zzd::Options& options) {
  return (options.task == zzd::kTaskPack || options.task == zzd::kTaskExtractFile) &&
         zzd::IsStandardStream(options.output);
}

std::int32_t RunTask(const zzd::Options& options) {
  switch (options.task) {
    case zzd::kTaskPack:
      return zzd::RunPack(options);
    case zzd::kTaskExtract:
      return zzd::RunExtract(options);
    case zzd::kTaskList:
      return zzd::RunList(options);
    case zzd::kTaskExtractFile:
      return zzd::RunExtractFile(options);
    case zzd::kTaskNone:
      break;
  }
  // Reached only when parsing ended at -h before any task was chosen.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Wide texts that the tasks print go through the user's locale.
  std::setlocale(LC_ALL, "");
  // A write past a file-size limit fails and is reported like any failed write.
  zzd::LetFileSizeLimitFailWrites();
  // Where the lines go, and whether the banner is printed, must be known before
  // anything is printed; so the command line is read once without a word first.
  zzd::Options preview;
  zzd::PreviewOptions(preview, argc, argv);
  // Line by line on a terminal; elsewhere one large buffer keeps a line per entry
  // to a few writes.
  zzd::SetUpConsole(OutputIsData(preview), preview.quiet);
  if (!preview.quiet) PrintBanner();

  zzd::Options options;
  std::int32_t result = -1;
  if (zzd::ParseOptions(options, argc, argv)) {
    if (options.showVersion) {
      zzd::PrintVersion();
      result = 0;
    } else {
      result = RunTask(options);
    }
  }
  // A result that never reached the reader is no success.
  if (!zzd::FinishStandardOutput()) result = -1;
  return result;
}
