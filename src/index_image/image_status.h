// Result of the index image functions. 4 is never used.
#ifndef ZZD_INDEX_IMAGE_IMAGE_STATUS_H_
#define ZZD_INDEX_IMAGE_IMAGE_STATUS_H_

#include <cstdint>

namespace zzd {

// A plain enum with a fixed 32-bit type: the names stay as short as the image
// functions' callers use them, and no bare integer passes for a status.
enum ImageStatus : std::int32_t {
  Ok = 0,
  BadImage = 1,         // the buffer is not a valid index image
  NoMoreItems = 2,      // no items, or the cursor is past the last one
  NotFound = 3,         // no entry has the given name
  IndexOutOfRange = 5,  // the position is not below the item count
  CorruptRecord = 6,    // a name or content range outside its section
  OutOfMemory = 7,      // a byte buffer could not be allocated
  DuplicateName = 8,    // the builder already holds that name

  // What a build answers when a size would not fit the image's 32-bit fields. The
  // status set has no value of its own for this, so it shares OutOfMemory's: such
  // an image could not be held anyway.
  TooLargeForImage = OutOfMemory,
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_IMAGE_STATUS_H_
