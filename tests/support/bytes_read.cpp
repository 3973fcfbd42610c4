/*
 * Reads /proc/self/io as label and number pairs, stopping at "rchar:"; an unopenable file fails
 * the first extraction, giving nullopt.
 */
#include "support/bytes_read.h"

#include <fstream>
#include <string>

namespace sorvane::test {

std::optional<std::uint64_t> bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace sorvane::test
