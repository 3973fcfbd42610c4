// How many bytes this process has taken in by read calls so far, from /proc/self/io: a test
// compares two readings to show that a read stopped early, whatever the disk's speed.
#pragma once

#include <cstdint>
#include <optional>

namespace sorvane::test {

// The "rchar" count; nullopt when the kernel keeps no such count.
std::optional<std::uint64_t> bytesReadSoFar();

}  // namespace sorvane::test
