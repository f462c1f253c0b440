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

void AdviseLargeBlock(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole 2 MiB pages inside the block can be huge; the advice covers those.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t stop = (first + size) & ~(kHugePage - 1);
  if (stop > start) ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void CommitBlock(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t stop = (first + size) & ~(kPage - 1);
  if (stop > start) ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)size;
#endif
}

void ReleaseBlock(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  constexpr std::uintptr_t kPage = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t stop = (first + size) & ~(kPage - 1);
  if (stop > start) ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace zzd
