// Advice about large heap blocks, passed down to code that must not call the host.
//
// The layout and the search allocate blocks of hundreds of megabytes and fill
// them from the start. The host can make that cheaper (large pages, pages
// committed ahead by another thread, freed memory handed back, pages given back on
// several threads at once), but only the platform layer may ask it. So the
// objects that own such blocks take a MemoryHints from whoever makes them: the
// package layer passes the host's (platform/memory.h), tests and fuzzers may pass
// none. The hints never change a byte or a result, only how soon the memory is
// there and how soon it is gone.
#ifndef ZZD_BASE_MEMORY_HINTS_H_
#define ZZD_BASE_MEMORY_HINTS_H_

#include <cstddef>

namespace zzd {

struct MemoryHints {
  // The block is read and written all over; the host may back it with large pages.
  void (*advise_large_block)(void* block, std::size_t size) = nullptr;
  // Commit the block's pages now, as first writes would; safe while others use it.
  void (*commit_block)(void* block, std::size_t size) = nullptr;
  // Hand memory freed amid blocks still in use back to the host.
  void (*return_freed_memory)() = nullptr;
  // Hand the block's pages back now; its bytes are unspecified afterwards.
  void (*release_block)(void* block, std::size_t size) = nullptr;

  void AdviseLargeBlock(void* block, std::size_t size) const {
    if (advise_large_block != nullptr) advise_large_block(block, size);
  }
  void CommitBlock(void* block, std::size_t size) const {
    if (commit_block != nullptr) commit_block(block, size);
  }
  void ReturnFreedMemory() const {
    if (return_freed_memory != nullptr) return_freed_memory();
  }
  void ReleaseBlock(void* block, std::size_t size) const {
    if (release_block != nullptr) release_block(block, size);
  }
};

}  // namespace zzd

#endif  // ZZD_BASE_MEMORY_HINTS_H_
