// Path operations on wide host paths. Stateless; a host failure gives an empty
// result (or, for CreateDirectoryChain, nothing created) and is never reported.
#ifndef ZZD_PLATFORM_PATHS_H_
#define ZZD_PLATFORM_PATHS_H_

#include <string>

#include "platform/host_file.h"

namespace zzd {

// The absolute form of a path, a relative one resolved against the current
// directory. Off Windows this is lexical: "." and ".." components and doubled
// separators collapse, a trailing separator is kept, nothing is resolved on disk.
// An empty path gives an empty result.
std::wstring FullPath(const std::wstring& path);

// The path leading from the directory base to target, without a leading "./";
// for a target below base, its components below base joined by the separator.
// Empty when no relative path can be formed, and for a target that is base
// itself (so that no entry is ever named by an empty path). Off Windows this is
// lexical, like FullPath, with relative arguments taken from the current
// directory; a target outside base is reached through ".." components.
std::wstring RelativePath(const std::wstring& base, const std::wstring& target);

// A copy of text with every occurrence of pattern, left to right and not
// overlapping, replaced. REQUIRES: pattern is not empty.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement);

// Everything before the last separator; the path itself when it has none.
std::wstring ParentPath(const std::wstring& path);

// Whether the path names an existing directory; false for an empty path.
bool IsDirectory(const std::wstring& path);

// Creates the directory and every missing directory above it, ignoring failures.
// Works in a loop, so that memory stays linear in the path's length however many
// levels it has: it goes up only as far as levels are missing, then makes them
// from the top down, and stops at a level that cannot be made for any other reason
// (a file in the way, no access, a path longer than the host allows), since
// nothing below it could be made either.
void CreateDirectoryChain(const std::wstring& path);

}  // namespace zzd

#endif  // ZZD_PLATFORM_PATHS_H_
