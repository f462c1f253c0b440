// Path operations on wide host paths. Stateless; a host failure gives an empty
// result (or, for CreateDirectoryChain, nothing created) and is never reported.
#ifndef ZZD_PLATFORM_PATHS_H_
#define ZZD_PLATFORM_PATHS_H_

#include <string>
#include <string_view>

#include "platform/host_file.h"

namespace zzd {

// The absolute form of a path, a relative one resolved against the current
// directory. Off Windows this is lexical: "." and ".." components and doubled
// separators collapse, a trailing separator is kept, nothing is resolved on disk.
// On Windows the host forms it. An empty path gives an empty result, and so does a
// path with an embedded NUL on Windows.
std::wstring FullPath(const std::wstring& path);

// The path leading from the directory base to target, without a leading "./";
// for a target below base, its components below base joined by the separator.
// Empty when no relative path can be formed, and for a target that is base
// itself (so that no entry is ever named by an empty path). Off Windows this is
// lexical, like FullPath, with relative arguments taken from the current
// directory; a target outside base is reached through ".." components. On
// Windows the host forms it, ignoring letter case, and it is empty when the two
// have no common root (other drives) or it would be longer than 260 characters.
std::wstring RelativePath(const std::wstring& base, const std::wstring& target);

// RelativePath(base, path) for the entry name in the directory directory_path,
// where path is that directory's path, a separator and name, and directory_relative
// is RelativePath(base, directory_path) (empty for base itself). Off Windows the
// result is formed from directory_relative and name without taking both paths
// apart, for a walk that meets many entries; on Windows the host forms it.
std::wstring ChildRelativePath(const std::wstring& base, const std::wstring& path,
                               const std::wstring& directory_path,
                               const std::wstring& directory_relative, const std::wstring& name);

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

// Whether a name, with host separators, must not be joined below a directory: it
// begins with a separator, holds a colon or a NUL, has a ".." component, or has a
// component that IsReservedComponent refuses. Joined to a directory, every other
// name stays below it and names a plain entry there.
bool IsUnsafeRelativeName(const std::wstring& name);

// Whether the host gives one path component another meaning than a plain name.
// On Windows: a component that ends in a dot or a space (the host trims them, so
// "a." is "a" and ".. " is ".."), and the device names CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (also with the superscript digits 1-3),
// in any letter case, with or without an extension. Elsewhere: none.
bool IsReservedComponent(std::wstring_view component);

}  // namespace zzd

#endif  // ZZD_PLATFORM_PATHS_H_
