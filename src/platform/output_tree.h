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
#include <vector>

#include "platform/host_error.h"

namespace zzd {

class OutputTree {
 public:
  // A directory of the tree as the host holds it open (defined by each host).
  struct Level;

  // One name inside a directory of the tree: where a file goes, or a directory
  // that was made. The directory stays held for as long as a place refers to it,
  // so a place stays usable while the tree walks on to other directories.
  struct Place {
    std::shared_ptr<const Level> directory;
    std::wstring name;  // one component
  };

  // What CreateNewFile did.
  struct NewFile {
    bool created = false;  // the file was made new there
    bool written = false;  // created, all bytes written and the file closed cleanly
    HostError error;       // why not written, when created
  };

  // root: the absolute output directory. Nothing is created until the first
  // MakeDirectory, PlaceFile or WriteFile, which makes root (and the levels above
  // it) when it is missing.
  explicit OutputTree(std::wstring root);
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // Makes the directory at relative (components joined by the host separator)
  // and every missing one above it below root. True when it exists as a real
  // directory afterwards. Each directory this call made is added to *made (when
  // not null), outermost first, also when the call fails part-way.
  bool MakeDirectory(const std::wstring& relative, std::vector<Place>* made = nullptr);

  // Makes the missing directories above relative (each one made added to *made
  // as MakeDirectory does) and gives in *place where the file itself goes. False,
  // with the reason recorded, when a level is a link or not a directory, cannot be
  // made, or the name cannot be one on the host.
  bool PlaceFile(const std::wstring& relative, Place* place, std::vector<Place>* made);

  // Makes the missing directories above relative, then creates or truncates the
  // file there and writes length bytes of buffer into it (buffer may be null when
  // length is 0). False when a level or the file is a link or not what it must be,
  // or a host call fails; a partly written file stays.
  bool WriteFile(const std::wstring& relative, const std::uint8_t* buffer, std::uint32_t length);

  // WriteFile at a place given by PlaceFile: creates the file or replaces the
  // bytes of an existing regular file, with the same refusals.
  static bool WriteFileAt(const Place& place, const std::uint8_t* buffer, std::uint32_t length);

  // Creates the file at place only when nothing at all has its name there, and
  // writes length bytes of buffer into it. A name that is taken (a file, a
  // directory, a link) comes back not created, and what has it is not touched.
  // Uses nothing of the tree but the place: safe on any thread while the tree's
  // owner goes on with other calls, when NewFilesOnAnyThread is true. The reason
  // of a failure comes back in the result, since the one recorded stays with the
  // calling thread.
  static NewFile CreateNewFile(const Place& place, const std::uint8_t* buffer,
                               std::uint32_t length);

  // Removes the file, or the empty directory, that was made at place. False,
  // with the reason recorded, when the host refuses; never follows a link.
  static bool RemoveMadeFile(const Place& place);
  static bool RemoveMadeDirectory(const Place& place);

  // Whether new files may be created on other threads while directories are
  // made here: false where the host folds letter case, so that two names in
  // flight at once could be one file.
  static bool NewFilesOnAnyThread();

 private:
  struct Host;  // the host's handles: the root's, and the last parent walked to
  std::wstring root_;
  std::unique_ptr<Host> host_;  // owned; null on hosts that keep no handles between calls
};

}  // namespace zzd

#endif  // ZZD_PLATFORM_OUTPUT_TREE_H_
