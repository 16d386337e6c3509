// Counts the heap allocations a thread makes while `counting` is set: the
// allocation functions of the C library are wrapped for the whole program
// that links this (benchmarks only).
#pragma once

#include <cstddef>

namespace allocation_counter {

extern thread_local bool counting;
extern size_t allocations;  // by every thread while it counted

}  // namespace allocation_counter
