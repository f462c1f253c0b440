// Heap services that the standard library does not offer.
#ifndef ZZD_PLATFORM_MEMORY_H_
#define ZZD_PLATFORM_MEMORY_H_

#include <cstddef>

#include "base/memory_hints.h"

namespace zzd {

// Hands heap memory that has been freed back to the host where the allocator
// keeps it otherwise (blocks freed amid blocks still in use). Changes no block in
// use; does nothing on hosts whose allocator has no such service.
void ReturnFreedMemory();

// Tells the host that the block of size bytes is large and will be filled from
// its start, so that it may back it with large pages: one fault then commits
// 2 MiB instead of 4 KiB. Changes no byte and no result; the advice may be
// ignored, and hosts without it do nothing.
void AdviseLargeBlock(void* block, std::size_t size);

// Has the host commit the pages of the block of size bytes now, as a first write
// to each would, without changing a byte; a thread that writes there later then
// meets no page fault. Safe while other threads read or write the block. Does
// nothing on hosts without the service, or when it fails.
void CommitBlock(void* block, std::size_t size);

// The three services above as hints, for the code below this layer that owns
// large blocks but may not call the host itself.
MemoryHints HostMemoryHints();

}  // namespace zzd

#endif  // ZZD_PLATFORM_MEMORY_H_
