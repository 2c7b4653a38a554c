// Every walk of the road fills and frees the driver's call log anew. The
// heap is kept rather than handed back to the system after each walk,
// which makes the sweep several times faster.
#include <malloc.h>

namespace {

const int KEEP_HEAP = mallopt(M_TRIM_THRESHOLD, 256 << 20) + mallopt(M_MMAP_THRESHOLD, 64 << 20);

}  // namespace
