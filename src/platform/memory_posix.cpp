#include "platform/memory.h"

#include <cstddef>  // defines __GLIBC__ on glibc hosts
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zzd {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void KeepHeapsLarge() {
#if defined(__GLIBC__)
  // Heaps grow by 32 MiB at a time past what is asked, and give memory back only
  // when 256 MiB lie free at the top; blocks below 32 MiB come from the heaps
  // (setting the first two stops glibc from raising that bound from 128 KiB by
  // itself, and each larger block would be a mapping of its own, made and
  // removed under the same lock).
  mallopt(M_TOP_PAD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

#if defined(__linux__)
namespace {

// Gives advice for the whole pages of alignment bytes that lie inside the block.
void AdviseWholePages(void* block, std::size_t size, std::uintptr_t alignment, int advice) {
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + alignment - 1) & ~(alignment - 1);
  const std::uintptr_t stop = (first + size) & ~(alignment - 1);
  if (stop > start) ::madvise(reinterpret_cast<void*>(start), stop - start, advice);
}

constexpr std::uintptr_t kPage = 4096;

}  // namespace
#endif

void AdviseLargeBlock(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole 2 MiB pages inside the block can be huge; the advice covers those.
  AdviseWholePages(block, size, std::uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void CommitBlock(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  AdviseWholePages(block, size, kPage, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)size;
#endif
}

void ReleaseBlock(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  AdviseWholePages(block, size, kPage, MADV_DONTNEED);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace zzd
