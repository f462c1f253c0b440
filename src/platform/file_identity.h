// The identity of a file on the host, to tell whether two paths reach one file.
#ifndef ZZD_PLATFORM_FILE_IDENTITY_H_
#define ZZD_PLATFORM_FILE_IDENTITY_H_

#include <cstdint>
#include <string>

namespace zzd {

// Equal for every path that reaches the same file (through links and hard links
// too), and different for different files that exist at the same time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what path names, following links, without opening it for
// reading or writing. False when it cannot be examined (missing, no access).
bool GetFileIdentity(const std::wstring& path, FileIdentity* identity);

}  // namespace zzd

#endif  // ZZD_PLATFORM_FILE_IDENTITY_H_
