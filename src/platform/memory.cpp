#include "platform/memory.h"

namespace zzd {

MemoryHints HostMemoryHints() {
  MemoryHints hints;
  hints.advise_large_block = &AdviseLargeBlock;
  hints.commit_block = &CommitBlock;
  hints.release_block = &ReleaseBlock;
  hints.return_freed_memory = &ReturnFreedMemory;
  return hints;
}

}  // namespace zzd
