// Walks a folder into a sample set, as a load does, and prints the number of samples, the memory
// it took and the longest time the window would have waited for its events. Usage:
// walk_samples <folder>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "samples/loading.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Heap in use, small blocks and mapped ones (the lists' own storage) together.
    const auto heap = [] {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const auto before = heap();
    // Asked as often as a load asks its window, so the pacing's own cost is in the figure.
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    Clock::duration longest{};
    const auto samples = sorvane::walkSamples(argv[1], [&](std::int64_t) {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        return true;
    });
    longest = std::max(longest, Clock::now() - last);
    const auto after = heap();
    const auto count = samples->size();
    std::printf("%lld samples, %.1f bytes of heap per sample, longest wait for events %.1f ms\n",
                static_cast<long long>(count),
                count ? static_cast<double>(after - before) / static_cast<double>(count) : 0.0,
                std::chrono::duration<double, std::milli>(longest).count());
    return 0;
}
