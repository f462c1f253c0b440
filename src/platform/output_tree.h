// Writing below an output directory without ever following a link below it.
//
// The output directory itself, and the directories above it, are taken as the
// host finds them (links included). Below it, every existing component of a
// target must be a real directory, and an existing target file a regular file:
// a symbolic link, a junction or any other reparse point there makes the write
// fail, and neither the link nor what it points at is touched. The walk goes
// from directory handle to directory handle with opens that refuse links, so
// that no component can be swapped for a link between a check and the write.
#ifndef ZZD_PLATFORM_OUTPUT_TREE_H_
#define ZZD_PLATFORM_OUTPUT_TREE_H_

#include <cstdint>
#include <memory>
#include <string>

namespace zzd {

class OutputTree {
 public:
  // root: the absolute output directory. Nothing is created until the first
  // MakeDirectory or WriteFile, which makes root (and the levels above it) when
  // it is missing.
  explicit OutputTree(std::wstring root);
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // Makes the directory at relative (components joined by the host separator)
  // and every missing one above it below root. True when it exists as a real
  // directory afterwards.
  bool MakeDirectory(const std::wstring& relative);

  // Makes the missing directories above relative, then creates or truncates the
  // file there and writes length bytes of buffer into it (buffer may be null when
  // length is 0). False when a level or the file is a link or not what it must be,
  // or a host call fails; a partly written file stays.
  bool WriteFile(const std::wstring& relative, const std::uint8_t* buffer, std::uint32_t length);

 private:
  struct Host;  // the host's handles: the root's, and the last parent walked to
  std::wstring root_;
  std::unique_ptr<Host> host_;  // owned; null on hosts that keep no handles between calls
};

}  // namespace zzd

#endif  // ZZD_PLATFORM_OUTPUT_TREE_H_
