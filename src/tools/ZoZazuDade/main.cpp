// Entry point of zo_zazu_dade: banner, command line, then the one task it names.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "base/threads.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/messages.h"
#include "tools/ZoZazuDade/options.h"
#include "tools/ZoZazuDade/tasks.h"

namespace {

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

// What a task prints when it cannot go on at all, for a failure that no step of it
// reports itself (no memory, no thread to be had): pack's failed save, or the
// reading tasks' failed load; the reason follows on standard error.
void PrintTaskFailure(const zzd::Options& options, const std::string& reason) {
  if (options.task == zzd::kTaskPack) {
    const std::wstring output = zzd::AnsiToWide(options.output);
    zzd::PrintSaveFailed(zzd::IsStandardStream(options.output) ? output : zzd::FullPath(output),
                         zzd::Utf8ToWide(zzd::TaskName(options.task)), zzd::Utf8ToWide(reason));
  } else {
    zzd::PrintLoadFailed(zzd::Utf8ToWide(zzd::TaskName(options.task)), zzd::Utf8ToWide(reason));
  }
}

// RunTask, with the failures that escape a task as exceptions ending it with its
// failure line instead of ending the process.
std::int32_t RunTaskOrReport(const zzd::Options& options) {
  try {
    return RunTask(options);
  } catch (const std::bad_alloc&) {
    PrintTaskFailure(options, zzd::kReasonTaskOutOfMemory);
  } catch (const std::system_error& error) {
    PrintTaskFailure(options, error.what());
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Wide texts that the tasks print go through the user's locale.
  std::setlocale(LC_ALL, "");
  // A write past a file-size limit fails and is reported like any failed write.
  zzd::LetFileSizeLimitFailWrites();
  // Threads are planned for the processors this process may run on.
  zzd::SetCoreCount(zzd::UsableCoreCount());
  // Where the lines go, and whether the banner is printed, must be known before
  // anything is printed; so the command line is read once without a word first.
  zzd::Options preview;
  zzd::PreviewOptions(preview, argc, argv);
  // Line by line on a terminal; elsewhere one large buffer keeps a line per entry
  // to a few writes.
  zzd::SetUpConsole(OutputIsData(preview), preview.quiet);
  if (!preview.quiet) zzd::PrintBanner(__DATE__, __TIME__, __TIMESTAMP__);

  zzd::Options options;
  std::int32_t result = -1;
  if (zzd::ParseOptions(options, argc, argv)) {
    if (options.showVersion) {
      zzd::PrintVersion();
      result = 0;
    } else {
      result = RunTaskOrReport(options);
    }
  }
  // A result that never reached the reader is no success.
  if (!zzd::FinishStandardOutput()) result = -1;
  return result;
}
