// Entry point of zo_zazu_dade: banner, command line, then the one task it names.
#include <clocale>
#include <cstdint>
#include <cstdio>

#include "platform/process.h"
#include "tools/ZoZazuDade/console.h"
#include "tools/ZoZazuDade/options.h"
#include "tools/ZoZazuDade/tasks.h"

namespace {

void PrintBanner() {
  std::printf("******\n");
  std::printf("* zo_zazu_dade Version:\n");
  std::printf("*   Build :    %s  %s\n", __DATE__, __TIME__);
  std::printf("*   Timestamp: %s\n", __TIMESTAMP__);
  std::printf("******\n\n");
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
  // Line by line on a terminal; elsewhere one large buffer keeps a line per entry
  // to a few writes.
  zzd::BufferStandardOutput();
  PrintBanner();

  zzd::Options options;
  std::int32_t result = zzd::ParseOptions(options, argc, argv) ? RunTask(options) : -1;
  // A result that never reached the reader is no success.
  if (!zzd::FinishStandardOutput()) result = -1;
  return result;
}
