// The style zoo's families that no tuning decision and no pretraining may see: they stand for
// the captchas people bring, and every figure on them is reported apart. make_captchas draws
// them; the benchmarks mark them.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

namespace sorvane::zoo {

inline constexpr std::string_view kHeldOutFamilies[] = {
    "perspective",
    "scrawl",
    "stamp",
    "ribbon",
};

inline bool heldOut(std::string_view family) {
    return std::find(std::begin(kHeldOutFamilies), std::end(kHeldOutFamilies), family) !=
           std::end(kHeldOutFamilies);
}

}  // namespace sorvane::zoo
