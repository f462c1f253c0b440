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

// Tells the host that the block of size bytes is large and read and written all
// over (a hash table), so that it may back it with large pages: fewer address
// translations then miss. Changes no byte and no result; the advice may be
// ignored, and hosts without it do nothing.
void AdviseLargeBlock(void* block, std::size_t size);

// Has the host commit the pages of the block of size bytes now, as a first write
// to each would, without changing a byte; a thread that writes there later then
// meets no page fault. Safe while other threads read or write the block. Does
// nothing on hosts without the service, or when it fails.
void CommitBlock(void* block, std::size_t size);

// Hands the pages of the block of size bytes back to the host now, as freeing
// the block would; its bytes are unspecified afterwards and it must still be
// freed. Several threads may release stretches of one block at once, which a
// single free cannot do. Does nothing on hosts without the service.
void ReleaseBlock(void* block, std::size_t size);

// Has the allocator grow its heaps in large steps and keep what is freed at
// their tops, so that threads that allocate and free many file buffers seldom
// resize a heap: a resize takes the address space for itself, which holds up
// the page faults and the memory commits of every other thread (Linux). Costs
// a few megabytes of peak memory at most; call once, before the threads start.
// Does nothing on hosts whose allocator has no such settings.
void KeepHeapsLarge();

// ReturnFreedMemory, AdviseLargeBlock, CommitBlock and ReleaseBlock as hints,
// for the code below this layer that owns large blocks but may not call the host
// itself.
MemoryHints HostMemoryHints();

}  // namespace zzd

#endif  // ZZD_PLATFORM_MEMORY_H_
