// Result of the index image functions. 4 is never used.
#ifndef ZZD_INDEX_IMAGE_IMAGE_STATUS_H_
#define ZZD_INDEX_IMAGE_IMAGE_STATUS_H_

namespace zzd {

using ImageStatus = int;

inline constexpr ImageStatus Ok = 0;
inline constexpr ImageStatus BadImage = 1;         // the buffer is not a valid index image
inline constexpr ImageStatus NoMoreItems = 2;      // no items, or the cursor is past the last one
inline constexpr ImageStatus NotFound = 3;         // no entry has the given name
inline constexpr ImageStatus IndexOutOfRange = 5;  // the position is not below the item count
inline constexpr ImageStatus CorruptRecord = 6;    // a name or content range outside its section
inline constexpr ImageStatus OutOfMemory = 7;      // a byte buffer could not be allocated
inline constexpr ImageStatus DuplicateName = 8;    // the builder already holds that name

// What a build answers when a size would not fit the image's 32-bit fields. The
// status set has no value of its own for this, so it shares OutOfMemory's: such
// an image could not be held anyway.
inline constexpr ImageStatus TooLargeForImage = OutOfMemory;

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_IMAGE_STATUS_H_
