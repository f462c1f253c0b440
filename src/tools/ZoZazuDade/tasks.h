// The four tasks of the tool. Each only reads the options and returns 0 on
// success or -1 on failure; each prints its own progress and result lines.
#ifndef ZZD_TOOLS_ZOZAZUDADE_TASKS_H_
#define ZZD_TOOLS_ZOZAZUDADE_TASKS_H_

#include <cstdint>

#include "tools/ZoZazuDade/options.h"

namespace zzd {

std::int32_t RunPack(const Options& options);
std::int32_t RunExtract(const Options& options);
std::int32_t RunList(const Options& options);
std::int32_t RunExtractFile(const Options& options);

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_TASKS_H_
