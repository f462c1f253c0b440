// The size limit that the package files share between writing and reading.
#ifndef ZZD_PACKAGE_PACKAGE_LIMITS_H_
#define ZZD_PACKAGE_PACKAGE_LIMITS_H_

#include <cstdint>

namespace zzd {

// Largest package file, container header included: a package is read whole into
// memory, so the reader accepts no more, and the writer writes no more.
inline constexpr std::uint64_t kMaxPackageFileSize = std::uint64_t{1} << 30;

}  // namespace zzd

#endif  // ZZD_PACKAGE_PACKAGE_LIMITS_H_
