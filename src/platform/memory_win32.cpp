#include "platform/memory.h"

namespace zzd {

// Not offered on this host: the hints are advice, and nothing depends on them.
void ReturnFreedMemory() {}

void AdviseLargeBlock(void* /*block*/, std::size_t /*size*/) {}

void CommitBlock(void* /*block*/, std::size_t /*size*/) {}

}  // namespace zzd
