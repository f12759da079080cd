#pragma once

#include <atomic>
#include <cstdint>

namespace varneq::test
{
// Counts heap allocations made by the current thread while a ScopedAllocationCounter is alive.
// The test binary replaces the global operator new, so every allocation (including those of
// std::vector, juce::String and friends) is seen.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    int64_t allocations() const noexcept;

private:
    int64_t start;
};
} // namespace varneq::test
