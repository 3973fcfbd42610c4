// The libFuzzer entry point of every harness; SORVANE_HARNESS names which one (fuzz/CMakeLists).
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

#ifdef SORVANE_FIX_PNG_CRCS
#include <zlib.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sorvane::fuzz::runOnce(sorvane::fuzz::Harness::SORVANE_HARNESS, data, size);
    return 0;
}

#ifdef SORVANE_FIX_PNG_CRCS
namespace {

std::uint32_t readBe32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// Writes the CRC of every whole chunk after the signature afresh.
void fixChunkCrcs(std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kSignatureSize = 8;
    for (std::size_t at = kSignatureSize; at + 12 <= size;) {
        const std::uint64_t length = readBe32(data + at);
        if (length > size - at - 12) {
            return;
        }
        const std::size_t crcAt = at + 8 + static_cast<std::size_t>(length);
        const uLong crc = crc32(0, data + at + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) {
            data[crcAt + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at = crcAt + 4;
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Mutations almost never leave a chunk's CRC right, and libpng refuses a critical chunk whose CRC
// is wrong; with the CRCs written afresh after each mutation the fuzzer reaches what the chunks
// hold, through the same decoder the tool runs.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    fixChunkCrcs(data, size);
    return size;
}
#endif
