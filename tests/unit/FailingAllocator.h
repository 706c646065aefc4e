// A replacement of the global allocation functions that can be told to fail,
// for tests of what a unit does when memory runs out. Linked into a test
// program, it serves every operator new of that program.
#pragma once

#include <cstddef>

namespace FailingAllocator {
/// From now on, allocation number N (counted from 1) and every later one
/// throw std::bad_alloc. Never throws.
void FailFrom(size_t N) noexcept;
/// Allocations succeed again. Never throws.
void Disarm() noexcept;
/// True when an allocation failed since the last FailFrom. Never throws.
bool Failed() noexcept;
} // namespace FailingAllocator
