// Directory listing and whole-file output on top of the host file services.
#ifndef ZZD_PLATFORM_DIRECTORY_H_
#define ZZD_PLATFORM_DIRECTORY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zzd {

// Appends the names of the directory's files and subdirectories, in the host's
// order, to the two lists ("." and ".." are skipped; a link to a directory is a
// subdirectory). True when the whole directory was listed. False when it cannot
// be listed (both lists unchanged) or the listing failed part-way (the names
// gathered until then stay appended).
bool ListDirectory(const std::wstring& directory, std::vector<std::wstring>& files,
                   std::vector<std::wstring>& subdirectories);

// Creates or truncates the file and writes length bytes of buffer into it (buffer
// may be null when length is 0). False, with the host's reason recorded, when the
// file cannot be created, a write fails or closing reports an error; a partly
// written file stays. Creates no directory.
bool WriteWholeFile(const std::wstring& path, const std::uint8_t* buffer, std::uint32_t length);

}  // namespace zzd

#endif  // ZZD_PLATFORM_DIRECTORY_H_
