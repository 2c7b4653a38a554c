#include "tests/allocation_faults.h"

#include <cstddef>
#include <new>

namespace {

int failAt = 0;
int seen = 0;

}  // namespace

void FailNothrowAllocation(int k) {
    failAt = k;
    seen = 0;
}

int NothrowAllocations() { return seen; }

// Only this form is replaced; it takes its memory from the ordinary array
// new, so the ordinary array delete releases it.
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    ++seen;
    if (failAt > 0 && seen == failAt) {
        failAt = 0;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
