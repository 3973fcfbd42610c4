// What each fuzzer does with one input; the corpus replay test runs the same code on every
// kept input, so a regression fails the normal test build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvane::fuzz {

// One harness a format (ICO takes CUR too), and `Decode`: any bytes through decode(), the tool's
// own path for every saved sample.
enum class Harness { Decode, Bmp, Ico, Pcx, Png, Jpeg, Gif };

// The harness whose corpus is fuzz/corpus/<name>: "decode", "bmp", "ico", "pcx", "png", "jpeg"
// or "gif".
std::optional<Harness> harnessNamed(std::string_view name);

// Aborts when the input breaks a promise of the decoders (libFuzzer reports the abort):
// - Decode: a picture that decodes is re-encoded as BMP and must decode again to the same pixels.
// - A format's harness decodes the input whole, clipped and fitted with its own decoder. Frames
//   are always consistent. When the whole picture decodes, the clip must decode to its top-left
//   and the fit to the same rows reduced (or, where a format has its own reduced decode, to a
//   size between the fitted picture and the whole one); a small whole picture must survive a
//   BMP round trip as well.
void runOnce(Harness harness, const std::uint8_t* data, std::size_t size);

}  // namespace sorvane::fuzz
