// The reason decode() gives for each kind of bad file, one table per reason, every format in it.
// The files are our own encoders' output, changed in the field that makes them bad, or (for ICO
// and PCX, which we do not write) a few bytes put together here.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures.h"
#include "imaging/image.h"
#include "jpeg_files.h"
#include "png_files.h"

namespace sorvane::imaging {
namespace {

using namespace fixtures;
using fixtures::PrintTo;

Frame smallPicture() {
    // At 12 pixels a 24-bit BMP row is 36 bytes with no padding, which the cut positions below
    // count on. The same 12 x 9 is written into iconOf's entry and is the default size of pcx.
    return paintedFrame(12, 9, [](std::uint32_t x, std::uint32_t y) { return mixColour(x, y); });
}

Bytes cut(Bytes file, std::size_t size) {
    // The file is taken by value, so callers can pass a fresh one. The size must not exceed the
    // file's, since resize would then add zeros instead of cutting.
    file.resize(size);
    return file;
}

Bytes bmp() {
    return encodeBmp(smallPicture());
}

Bytes gif() {
    return encodeGif(smallPicture());
}

Bytes jpeg() {
    return encodeJpeg(smallPicture());
}

// A PNG of its signature and `chunks`, each given as type and data, then IEND.
Bytes pngOf(const std::vector<std::pair<const char*, Bytes>>& chunks) {
    Bytes out = signature();
    for (const auto& [type, data] : chunks) {
        putChunk(out, type, data);
    }
    putChunk(out, "IEND", {});
    return out;
}

// The chunks of `file` from IHDR to before IEND, to build changed copies from.
std::vector<std::pair<std::string, Bytes>> chunksOf(const Bytes& file) {
    std::vector<std::pair<std::string, Bytes>> chunks;
    // Starts after the 8-byte signature. A chunk is its length, type, data and checksum, so 12
    // bytes besides the data: IHDR with 13 bytes of data runs from 8 to 33. The checksum is not
    // kept, as putting the file together again makes a new one.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type != "IEND") {
            const auto data = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
            chunks.emplace_back(type, Bytes(data, data + static_cast<std::ptrdiff_t>(length)));
        }
        at += 12 + length;
    }
    return chunks;
}

// Our encoder's PNG with `change` applied to its chunks (CRCs written afresh).
Bytes pngChanged(const std::function<void(std::vector<std::pair<std::string, Bytes>>&)>& change) {
    auto chunks = chunksOf(encodePng(smallPicture()));
    change(chunks);
    // Holds pointers into the type strings of `chunks`, so that vector must stay unchanged until
    // pngOf has run. The loop binds by reference for the same reason: pointers into a copy would
    // dangle.
    std::vector<std::pair<const char*, Bytes>> list;
    for (const auto& [type, data] : chunks) {
        list.emplace_back(type.c_str(), data);
    }
    return pngOf(list);
}

Bytes png() {
    return encodePng(smallPicture());
}

Bytes pngSized(std::uint32_t width, std::uint32_t height) {
    return pngChanged([&](auto& chunks) {
        // Only IHDR changes. The image data still belongs to the 12 x 9 picture, so the claimed
        // size has to be judged before the rows are read.
        chunks.front().second = ihdr(width, height, 8, 2);  // RGB
    });
}

// An icon with one entry whose bytes are `entry`: a DIB or a whole PNG.
Bytes iconOf(const Bytes& entry) {
    Bytes out;
    putLe16(out, 0);
    putLe16(out, 1);  // icon
    putLe16(out, 1);  // one entry
    out.insert(out.end(), {12, 9, 0, 0});
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, static_cast<std::uint32_t>(entry.size()));
    // The entry's bytes start right after the 6-byte directory and its one 16-byte record. In that
    // record the entry's size is at offset 14 and this position at 18.
    putLe32(out, 22);
    out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

// A PCX of 8 bits in one plane, its body written as single bytes under 0xC0.
Bytes pcx(std::uint32_t width = 12, std::uint32_t height = 9) {
    Bytes out(128, 0);
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // The window's corners are inclusive, so the far corner is the size less one; the near corner
    // stays at 0 from the fill.
    setLe(out, 8, width - 1, 2);
    setLe(out, 10, height - 1, 2);
    out[65] = 1;
    // Bytes per line are rounded up to an even number: a width of 7 would store 8. The loop below
    // writes the same count for each row.
    setLe(out, 66, width + width % 2, 2);
    for (std::uint32_t i = 0; i < (width + width % 2) * height; ++i) {
        // A byte with its top two bits set starts a run, so values are kept below 0xC0 and each
        // stands for one pixel. The default picture has a body of 12 * 9 = 108 bytes.
        out.push_back(static_cast<std::uint8_t>(i % 0xC0));
    }
    return out;
}

// A GIF's header, screen and global colour map, then `record`.
Bytes gifHeadThen(const Bytes& record) {
    Bytes file = gif();
    // The low three bits of byte 10 hold n for a map of 2^(n+1) colours of 3 bytes: n = 7 gives 3
    // << 8 = 768. The 13 bytes before the map are the signature and the screen descriptor.
    const std::size_t mapSize = std::size_t{3} << ((file[10] & 7) + 1);
    file.resize(13 + mapSize);
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

Bytes flipped(Bytes file, std::size_t at) {
    file[at] ^= 0xFF;
    return file;
}

// The file is held as a function, so its bytes are made inside the test that uses them. The reason
// given here is only a placeholder that table() overwrites.
struct ReasonCase {
    const char* desc;
    std::function<Bytes()> make;
    DecodeError reason = DecodeError::Corrupt;
};

// One table: every case in it gives `reason`.
std::vector<ReasonCase> table(DecodeError reason, std::vector<ReasonCase> cases) {
    for (ReasonCase& c : cases) {
        c.reason = reason;
    }
    return cases;
}

class Reason : public testing::TestWithParam<ReasonCase> {};

TEST_P(Reason, IsGivenWithoutAPicture) {
    // Both halves matter: a reason given along with a picture would fail, and so would a refusal
    // for some other reason.
    const DecodeResult result = decode(GetParam().make(), DecodeOptions{});
    EXPECT_FALSE(result.image.has_value());
    EXPECT_EQ(result.error, GetParam().reason);
}

// Files of no format we know, or whose signature is wrong.
std::vector<ReasonCase> notAPicture() {
    // The cut BMP still starts with its two letters, so those alone must not count as recognition
    // in so short a file. The PNG and GIF cases differ from good files in a single signature byte.
    return table(DecodeError::NotAPicture,
                 {ReasonCase{"no bytes", [] { return Bytes{}; }},
                  ReasonCase{"text", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'y', 'o'}; }},
                  ReasonCase{"a zip archive", [] { return Bytes{'P', 'K', 3, 4, 20, 0, 0, 0}; }},
                  ReasonCase{"seven bytes of a BMP", [] { return cut(bmp(), 7); }},
                  ReasonCase{"PNG signature with its line ends changed",
                             [] { return withField(png(), 4, 0x0A, 1); }},
                  ReasonCase{"GIF 88a", [] { return withField(gif(), 4, '8', 1); }}});
}

std::vector<ReasonCase> truncated() {
    // The BMP keeps 4 of its 9 rows. The PNG with half an IDAT has a correct chunk length and
    // checksum, so only the inflated data running out shows the loss, and that must still count as
    // truncated, not corrupt. The icon cut at 30 keeps 8 bytes of its entry; the other one has a
    // recorded size of 40, which ends the PNG early.
    return table(
        DecodeError::Truncated,
        {ReasonCase{"BMP cut in its pixel rows", [] { return cut(bmp(), 54 + 36 * 4); }},
         ReasonCase{"BMP cut in its info header", [] { return cut(bmp(), 30); }},
         ReasonCase{"PNG cut in IHDR", [] { return cut(png(), 20); }},
         ReasonCase{"PNG cut in IDAT", [] { return cut(png(), png().size() / 2); }},
         ReasonCase{"PNG whose IDAT ends before its rows",
                    [] {
                        return pngChanged([](auto& chunks) {
                            Bytes& idat = chunks.back().second;
                            idat.resize(idat.size() / 2);
                        });
                    }},
         ReasonCase{"JPEG cut before its scan",
                    [] { return cut(jpeg(), findMarker(jpeg(), 0xDA)); }},
         ReasonCase{"JPEG cut in its frame header",
                    [] { return cut(jpeg(), findFrameHeader(jpeg()) + 6); }},
         ReasonCase{"GIF cut in its first frame", [] { return cut(gif(), gif().size() - 20); }},
         ReasonCase{"icon whose entry lies past the end", [] { return cut(iconOf(png()), 30); }},
         ReasonCase{"icon whose PNG entry is cut",
                    [] { return withField(iconOf(png()), 14, 40, 4); }},
         ReasonCase{"PCX cut in its body", [] { return cut(pcx(), 128 + 50); }},
         ReasonCase{"PCX cut in its header", [] { return cut(pcx(), 100); }}});
}

std::vector<ReasonCase> tooLarge() {
    // These files still hold only the small picture's data, so the size has to be checked first: a
    // decoder that looked for the pixels first would report Truncated. For PCX the bytes per line
    // are raised too, so that the header agrees with itself; 19999 is the inclusive corner of a
    // width of 20000.
    return table(
        DecodeError::TooLarge,
        {ReasonCase{"BMP of 65535 x 65535",
                    [] { return withField(withField(bmp(), 18, 65535, 4), 22, 65535, 4); }},
         ReasonCase{"PNG of 20000 x 20000", [] { return pngSized(20000, 20000); }},
         ReasonCase{"PNG of 2^31 - 1 x 1", [] { return pngSized(0x7FFFFFFF, 1); }},
         ReasonCase{"JPEG of 30000 x 30000", [] { return withSize(jpeg(), 30000, 30000); }},
         ReasonCase{"JPEG past the format's 65500", [] { return withSize(jpeg(), 65535, 65535); }},
         ReasonCase{"GIF screen of 65535 x 65535",
                    [] { return withField(withField(gif(), 6, 65535, 2), 8, 65535, 2); }},
         ReasonCase{"icon holding a PNG of 20000 x 20000",
                    [] { return iconOf(pngSized(20000, 20000)); }},
         ReasonCase{"PCX of 20000 x 20000", [] {
                        Bytes file = withField(withField(pcx(), 8, 19999, 2), 10, 19999, 2);
                        return withField(file, 66, 20000, 2);
                    }}});
}

std::vector<ReasonCase> unsupported() {
    // These are values the formats define but we do not decode, unlike the meaningless ones under
    // Corrupt: 64-bit pixels belong here, 3-bit pixels there. In the PNG case the capital first
    // letter marks the chunk as critical; a lower-case one could be skipped.
    return table(
        DecodeError::Unsupported,
        {ReasonCase{"BMP holding a JPEG", [] { return withField(bmp(), 30, 4, 4); }},
         ReasonCase{"BMP holding a PNG", [] { return withField(bmp(), 30, 5, 4); }},
         ReasonCase{"BMP of CMYK", [] { return withField(bmp(), 30, 11, 4); }},
         ReasonCase{"BMP of 64-bit pixels", [] { return withField(bmp(), 28, 64, 2); }},
         ReasonCase{"JPEG of 12-bit samples",
                    [] {
                        Bytes file = jpeg();
                        file[findFrameHeader(file) + 4] = 12;
                        return file;
                    }},
         ReasonCase{"lossless JPEG",
                    [] {
                        Bytes file = jpeg();
                        file[findFrameHeader(file) + 1] = 0xC3;
                        return file;
                    }},
         ReasonCase{"PNG with a critical chunk we do not know",
                    [] {
                        return pngChanged([](auto& chunks) {
                            chunks.insert(chunks.begin() + 1, {"FUTR", Bytes{1, 2, 3}});
                        });
                    }},
         ReasonCase{"PCX of 8 bits in two planes", [] { return withField(pcx(), 65, 2, 1); }}});
}

std::vector<ReasonCase> corrupt() {
    // IHDR's data starts at 16 and is 13 bytes long, so its checksum is at 29; inside the data,
    // byte 8 is the bit depth. The cases made through pngChanged carry correct checksums, so the
    // bad value itself is what gets reported. In the PCX case the window starts at column 100 and
    // ends at 11.
    return table(
        DecodeError::Corrupt,
        {ReasonCase{"BMP of width 0", [] { return withField(bmp(), 18, 0, 4); }},
         ReasonCase{"BMP of 3 bits a pixel", [] { return withField(bmp(), 28, 3, 2); }},
         ReasonCase{"BMP of an unknown compression", [] { return withField(bmp(), 30, 77, 4); }},
         ReasonCase{"PNG with a bad IHDR checksum", [] { return flipped(png(), 29); }},
         ReasonCase{"PNG of bit depth 3",
                    [] { return pngChanged([](auto& chunks) { chunks.front().second[8] = 3; }); }},
         ReasonCase{"PNG whose IDAT is no deflate stream",
                    [] {
                        return pngChanged([](auto& chunks) {
                            Bytes& idat = chunks.back().second;
                            std::fill(idat.begin(), idat.end(), 0xEE);
                        });
                    }},
         ReasonCase{"JPEG of garbage after SOI",
                    [] {
                        Bytes file{0xFF, 0xD8};
                        for (int i = 0; i < 300; ++i) {
                            file.push_back(static_cast<std::uint8_t>(i * 73 + 11));
                        }
                        return file;
                    }},
         ReasonCase{"JPEG of 0 components",
                    [] {
                        Bytes file = jpeg();
                        file[findFrameHeader(file) + 9] = 0;
                        return file;
                    }},
         ReasonCase{"GIF of an unknown record after the screen",
                    [] {
                        return gifHeadThen({0x55, 1, 2, 3, 4, 5, 6, 7, 8});
                    }},
         ReasonCase{"GIF with no frame at all",
                    [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}; }},
         ReasonCase{"icon whose entry is neither DIB nor PNG",
                    [] { return iconOf(Bytes(40, 0x55)); }},
         ReasonCase{"PCX whose window ends before it starts",
                    [] { return withField(pcx(), 4, 100, 2); }}});
}

INSTANTIATE_TEST_SUITE_P(NotAPicture, Reason, testing::ValuesIn(notAPicture()));
INSTANTIATE_TEST_SUITE_P(Truncated, Reason, testing::ValuesIn(truncated()));
INSTANTIATE_TEST_SUITE_P(TooLarge, Reason, testing::ValuesIn(tooLarge()));
INSTANTIATE_TEST_SUITE_P(Unsupported, Reason, testing::ValuesIn(unsupported()));
INSTANTIATE_TEST_SUITE_P(Corrupt, Reason, testing::ValuesIn(corrupt()));

TEST(DecodeErrors, TooLargeStillReportsTheClaimedSize) {
    // The sides differ so that swapped values would show. The claimed size has to survive the
    // refusal, although there is no picture to take it from.
    const DecodeResult result = decode(pngSized(20000, 30000), DecodeOptions{});
    EXPECT_EQ(result.error, DecodeError::TooLarge);
    EXPECT_EQ(result.fullWidth, 20000u);
    EXPECT_EQ(result.fullHeight, 30000u);
}

TEST(DecodeErrors, EveryFormatDecodesItsWellFormedFile) {
    // The control for the tables: each file above is bad only in the field it changes.
    for (const Bytes& file : {bmp(), png(), jpeg(), gif(), iconOf(png()), pcx()}) {
        const DecodeResult result = decode(file, DecodeOptions{});
        ASSERT_TRUE(result.image.has_value());
        EXPECT_EQ(result.fullWidth, 12u);
        EXPECT_EQ(result.fullHeight, 9u);
    }
}

}  // namespace
}  // namespace sorvane::imaging
