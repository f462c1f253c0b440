#include "platform/memory.h"

#include <cstddef>  // defines __GLIBC__ on glibc hosts

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zzd {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace zzd
