#include "platform/memory.h"

namespace zzd {

// Not offered on this host: the hints are advice, and nothing depends on them.
void ReturnFreedMemory() {}

void KeepHeapsLarge() {}

void AdviseLargeBlock(void* /*block*/, std::size_t /*size*/) {}

void CommitBlock(void* /*block*/, std::size_t /*size*/) {}

void ReleaseBlock(void* /*block*/, std::size_t /*size*/) {}

}  // namespace zzd
