// Heap services that the standard library does not offer.
#ifndef ZZD_PLATFORM_MEMORY_H_
#define ZZD_PLATFORM_MEMORY_H_

namespace zzd {

// Hands heap memory that has been freed back to the host where the allocator
// keeps it otherwise (blocks freed amid blocks still in use). Changes no block in
// use; does nothing on hosts whose allocator has no such service.
void ReturnFreedMemory();

}  // namespace zzd

#endif  // ZZD_PLATFORM_MEMORY_H_
