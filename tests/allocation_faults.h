// Allocation failure for tests: the library obtains its block buffers with
// nothrow array new, which this test binary replaces.
#pragma once

// The k-th nothrow array allocation from now fails (1: the next one); 0: none.
void FailNothrowAllocation(int k);
// Nothrow array allocations since the last FailNothrowAllocation call.
int NothrowAllocations();
