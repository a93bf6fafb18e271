#pragma once

#include <cstddef>

// What the calling thread has asked of operator new so far, in bytes. The test binary's global
// operator new counts it (tests/support/AllocationCount.cpp).
std::size_t bytesRequestedOnThisThread();
