// GIF decoding and encoding. The fixtures are written with giflib's own encoder into memory, so
// every frame, control block, colour map and loop block is exactly what the test says; the few
// things giflib refuses to write (no colour map, indexes past the map, runaway LZW data) are
// patched or assembled by hand.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "imaging/codecs.h"
#include "imaging/image.h"

namespace sorvane::imaging {
namespace {

using namespace fixtures;
using fixtures::PrintTo;

// ---- Writing fixtures --------------------------------------------------------------------

// The 16-entry global colour map of every fixture; expected pictures name these by hex digit.
GifColorType paletteColour(int index) {
    // Index 1 gives (21, 235, 112) and index 15 gives (245, 25, 144). Red rises by 16 per index,
    // so the 16 entries differ in that channel alone, which lets FrameLimits compare red only.
    // Index 0 is (5, 250, 0), so it can't be mistaken for the opaque black written as '#'.
    return {static_cast<GifByteType>(index * 16 + 5), static_cast<GifByteType>(250 - index * 15),
            static_cast<GifByteType>((index * 7 % 16) * 16)};
}

// The count has to stay a power of two, because GifMakeMapObject returns null for other sizes. The
// 48 bytes these 16 entries take are also hard-coded in shrinkGlobalMap and in the test that
// splices two files together.
std::vector<GifColorType> globalColours() {
    std::vector<GifColorType> colours;
    for (int i = 0; i < 16; ++i) {
        colours.push_back(paletteColour(i));
    }
    return colours;
}

// A local map holding the global colours in reverse: index i shows global colour 15 - i.
std::vector<GifColorType> reversedColours() {
    // Index 0 shows f and index 1 shows e, so a frame "01" with this map is expected as "fe". A
    // decoder that used the global map by mistake would show "01" and fail.
    auto colours = globalColours();
    std::reverse(colours.begin(), colours.end());
    return colours;
}

// The fields of one graphics control block. The defaults describe a block that is present but asks
// for nothing, which is different from having no block at all.
struct Control {
    Control(int disposalMode = DISPOSAL_UNSPECIFIED, int delayTime = 0,
            int transparentIndex = NO_TRANSPARENT_COLOR)
        : disposal(disposalMode), delay(delayTime), transparent(transparentIndex) {}
    int disposal;
    int delay;  // hundredths of a second
    int transparent;
};

// One image in a fixture. Leaving out the fourth argument still writes a default control block; a
// frame without one has to be given std::nullopt.
struct FrameLayout {
    FrameLayout(int x, int y, std::string indexes, std::optional<Control> controlBlock = Control{},
                bool interlace = false, bool reversedLocal = false)
        : left(x),
          top(y),
          pixels(std::move(indexes)),
          control(controlBlock),
          interlaced(interlace),
          reversedLocalMap(reversedLocal) {}
    // The position may lie partly or wholly outside the screen; several cases rely on that to test
    // clipping and the growing of the screen.
    int left;
    int top;
    std::string pixels;  // palette indexes as hex digits, rows separated by spaces: "01 23"
    std::optional<Control> control;
    bool interlaced;
    bool reversedLocalMap;
};

// The whole fixture as writeGif takes it. The screen size is independent of the frames, so it may
// be smaller than them, or 0 x 0.
struct GifLayout {
    GifLayout(int screenWidth, int screenHeight, std::vector<FrameLayout> frameLayouts,
              std::optional<int> loopRepeats = std::nullopt,
              std::string application = "NETSCAPE2.0")
        : width(screenWidth),
          height(screenHeight),
          frames(std::move(frameLayouts)),
          loops(loopRepeats),
          loopApplication(std::move(application)) {}
    int width;
    int height;
    std::vector<FrameLayout> frames;
    // The block holds the count in two bytes, so the range is 0 to 65535. With std::nullopt no
    // block is written.
    std::optional<int> loops;  // repeat count in a looping application block
    // Has to be at least 11 characters long, since writeLoopBlock passes exactly 11 bytes from it
    // to giflib.
    std::string loopApplication;
};

std::vector<std::string> splitRows(const std::string& picture) {
    std::vector<std::string> rows;
    // Extraction skips runs of whitespace, so an empty or blank picture gives no rows at all, not
    // one empty row.
    std::istringstream in(picture);
    for (std::string row; in >> row;) {
        rows.push_back(row);
    }
    return rows;
}

// Throws because the fixture writers return values, and googletest's ASSERT macros work only in
// functions returning void. An exception that leaves a test body is reported as a failure of that
// test.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("writing the fixture failed at ") + what);
    }
}

// giflib's output callback. UserData is the pointer writeGif hands to EGifOpen, so that byte
// vector must outlive the encoder. Returning the full length tells giflib that the write
// succeeded.
int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapFree>;

MapPtr makeMap(std::vector<GifColorType> colours) {
    // giflib copies the colours into the new map, so the vector may go away when this returns. The
    // caller owns the map through MapPtr.
    return MapPtr(GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
}

// Closes the encoder when a failed check throws part-way through writeGif. The result is dropped
// because an exception is already on its way; the normal path releases the pointer and checks the
// close itself.
struct EncoderClose {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};

// Rows in the order the file stores them: top to bottom, or the four interlace passes.
std::vector<int> storedRowOrder(int height, bool interlaced) {
    std::vector<int> order;
    if (!interlaced) {
        for (int row = 0; row < height; ++row) {
            order.push_back(row);
        }
        return order;
    }
    // Each pair is a pass's first row and step. For 11 rows the order is 0 8, then 4, then 2 6 10,
    // then 1 3 5 7 9, so each row is listed exactly once. A pass whose first row is past the
    // height adds nothing.
    const std::array<std::pair<int, int>, 4> passes{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [first, step] : passes) {
        for (int row = first; row < height; row += step) {
            order.push_back(row);
        }
    }
    return order;
}

// The loop count must be present, as it is dereferenced without a test; writeGif calls this only
// when it is.
void writeLoopBlock(GifFileType* gif, const GifLayout& layout) {
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK, "loop leader");
    check(EGifPutExtensionBlock(gif, 11, layout.loopApplication.data()) == GIF_OK, "loop name");
    // A sub-block id of 1, then the count with its low byte first: 3 repeats become 1, 3, 0 and
    // 65535 becomes 1, 255, 255.
    const std::array<GifByteType, 3> count{1, static_cast<GifByteType>(*layout.loops & 0xFF),
                                           static_cast<GifByteType>(*layout.loops >> 8)};
    check(EGifPutExtensionBlock(gif, 3, count.data()) == GIF_OK, "loop count");
    check(EGifPutExtensionTrailer(gif) == GIF_OK, "loop trailer");
}

void writeFrameLayout(GifFileType* gif, const FrameLayout& frame) {
    if (frame.control) {
        // Filled by position in giflib's order: disposal, user input flag, delay, transparent
        // index. NO_TRANSPARENT_COLOR leaves the transparency flag in the block clear.
        GraphicsControlBlock control{frame.control->disposal, false, frame.control->delay,
                                     frame.control->transparent};
        std::array<GifByteType, 4> block{};
        const auto length = static_cast<int>(EGifGCBToExtension(&control, block.data()));
        // Must come before the image descriptor, since a graphics control block applies to the
        // image that follows it.
        check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, length, block.data()) == GIF_OK,
              "control block");
    }
    const auto rows = splitRows(frame.pixels);
    // The first row sets the width for the whole frame. All rows need that length, because
    // EGifPutLine is told to read this many pixels whatever the row holds.
    const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    const int height = static_cast<int>(rows.size());
    // A null map makes giflib write a descriptor without a local map, so the frame falls back to
    // the global colours.
    const MapPtr local = frame.reversedLocalMap ? makeMap(reversedColours()) : nullptr;
    check(EGifPutImageDesc(gif, frame.left, frame.top, width, height, frame.interlaced,
                           local.get()) == GIF_OK,
          "image descriptor");
    // giflib compresses lines in the order they are handed over, and the interlace argument only
    // sets a flag in the descriptor. The rows must therefore be put in pass order here, or the
    // file would claim an interlacing its data doesn't have.
    for (const int row : storedRowOrder(height, frame.interlaced)) {
        std::vector<GifPixelType> line;
        for (const char digit : rows[row]) {
            // One hex digit becomes one palette index from 0 to 15. A character that is not a hex
            // digit makes std::stoi throw, so a typing error in a fixture fails its test.
            line.push_back(
                static_cast<GifPixelType>(std::stoi(std::string(1, digit), nullptr, 16)));
        }
        check(EGifPutLine(gif, line.data(), width) == GIF_OK, "pixels");
    }
    // giflib 5.2's encoder forgets its copy of a local map when the next frame has none.
    GifFreeMapObject(gif->Image.ColorMap);
    // Without this reset, closing the file would free the same map a second time.
    gif->Image.ColorMap = nullptr;
}

// The calls follow the layout of the file: version, screen with its global map, loop block,
// frames, trailer. The bytes gather in the local vector, which is complete only once the close has
// succeeded.
Bytes writeGif(const GifLayout& layout) {
    Bytes out;
    int error = 0;
    std::unique_ptr<GifFileType, EncoderClose> gif(EGifOpen(&out, appendBytes, &error));
    check(gif != nullptr, "open");
    // Selects the GIF89a signature, the version that defines control and application blocks. It
    // has to be set before the screen descriptor, because that call writes the signature.
    EGifSetGifVersion(gif.get(), true);
    const MapPtr global = makeMap(globalColours());
    check(EGifPutScreenDesc(gif.get(), layout.width, layout.height, 4, 0, global.get()) == GIF_OK,
          "screen");
    if (layout.loops) {
        writeLoopBlock(gif.get(), layout);
    }
    for (const FrameLayout& frame : layout.frames) {
        writeFrameLayout(gif.get(), frame);
    }
    // Closing writes the trailer byte that several tests later pop off. Releasing the pointer
    // first keeps EncoderClose from closing the same encoder again.
    check(EGifCloseFile(gif.release(), &error) == GIF_OK, "close");
    return out;
}

// Cuts the 16-entry global map of a fixture down to `entries` (2, 4 or 8), or removes it for 0.
// The pixel data keeps its indexes, so some now point past the end of the map.
Bytes shrinkGlobalMap(Bytes gif, int entries) {
    // Six bytes of signature and seven of screen descriptor. The map's 16 entries of three bytes
    // then fill offsets 13 to 60, and the descriptor's flags are at offset 10.
    constexpr std::size_t kMapStart = 13;  // after the signature and the screen descriptor
    std::uint8_t& flags = gif[10];
    if (entries == 0) {
        // Clears the top bit, which says that a global map follows, and the three low bits, which
        // give its size. The 48 bytes must go as well, or a reader would take them for blocks.
        flags = static_cast<std::uint8_t>(flags & ~0x87);
        gif.erase(gif.begin() + kMapStart, gif.begin() + kMapStart + 48);
        return gif;
    }
    int bits = 1;
    // A size field of n stands for 2 << n entries, and the field stored is bits - 1. For 2 entries
    // the loop doesn't run and the field is 0; for 8 it ends with bits at 3 and the field is 2.
    while ((2 << (bits - 1)) < entries) {
        ++bits;
    }
    flags = static_cast<std::uint8_t>((flags & ~0x07) | (bits - 1));
    // Keeps the first entries and drops the rest: with 2 entries, offsets 13 to 18 stay and 19 to
    // 60 go. Flags and length must change together, or the blocks after the map would be read from
    // the wrong place.
    gif.erase(gif.begin() + kMapStart + 3 * entries, gif.begin() + kMapStart + 48);
    return gif;
}

// ---- Expected pictures -------------------------------------------------------------------

// Rows separated by spaces; a hex digit is that global colour, '.' transparent, '#' opaque black.
Frame picture(const std::string& text) {
    // The text must hold at least one row, since the first one gives the width. The rows must be
    // equally long, or the pixel data won't match width times height.
    const auto rows = splitRows(text);
    Frame frame;
    frame.width = static_cast<std::uint32_t>(rows.front().size());
    frame.height = static_cast<std::uint32_t>(rows.size());
    for (const auto& row : rows) {
        for (const char c : row) {
            if (c == '.') {
                frame.rgba.insert(frame.rgba.end(), {0, 0, 0, 0});
            } else if (c == '#') {
                frame.rgba.insert(frame.rgba.end(), {0, 0, 0, 255});
            } else {
                // Looks up the global palette even when the frame under test has a local map, so
                // expected pictures name the colour seen and not the index stored.
                const GifColorType colour =
                    paletteColour(std::stoi(std::string(1, c), nullptr, 16));
                frame.rgba.insert(frame.rgba.end(), {colour.Red, colour.Green, colour.Blue, 255});
            }
        }
    }
    return frame;
}

// ---- Composition -------------------------------------------------------------------------

struct ComposeCase {
    const char* desc;
    GifLayout gif;
    std::vector<std::string> expected;  // one picture per composed frame
};

class Compose : public testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, EveryFrameIsTheWholeScreenComposed) {
    const auto image = decodeWithBudget(detail::decodeGif, writeGif(GetParam().gif));
    ASSERT_TRUE(image.has_value());
    // Has to be an ASSERT: the loop below indexes the expected pictures by frame number and would
    // run past their end if the decoder gave more frames.
    ASSERT_EQ(image->frames.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < image->frames.size(); ++i) {
        EXPECT_TRUE(samePixels(image->frames[i], picture(GetParam().expected[i]))) << "frame " << i;
    }
}

FrameLayout disposing(int disposal, FrameLayout frame) {
    // Replaces the whole control block, so a delay or transparent index given in the frame is
    // lost.
    frame.control = Control{disposal};
    return frame;
}

// Disposal acts after a frame is shown and before the next is drawn. In "disposal 3 after disposal
// 2", 877 is shown, its 8 is cleared to give .77, and 99 is drawn for .99. Going back to .77 and
// drawing a gives a77. In the clipped interlaced case, the frame starts at column 1, row 2 of a 2
// x 6 screen, so of 01 23 45 67 only 0 2 4 6 land, on rows 2 to 5.
INSTANTIATE_TEST_SUITE_P(
    Frames, Compose,
    testing::Values(
        ComposeCase{"still picture", {3, 2, {{0, 0, "012 345"}}}, {"012 345"}},
        ComposeCase{"disposal 1 keeps the frame under the next, which sits at an offset",
                    {4, 2, {disposing(1, {0, 0, "1111 1111"}), {1, 1, "22"}}},
                    {"1111 1111", "1111 1221"}},
        ComposeCase{"disposal 0 keeps the frame too",
                    {3, 1, {disposing(0, {0, 0, "111"}), {2, 0, "2"}}},
                    {"111", "112"}},
        ComposeCase{"disposal 2 clears the frame's area to transparent",
                    {4, 2, {{0, 0, "1111 1111"}, disposing(2, {1, 0, "33 33"}), {3, 1, "4"}}},
                    {"1111 1111", "1331 1331", "1..1 1..4"}},
        ComposeCase{"disposal 3 restores what was under the frame",
                    {4, 2, {{0, 0, "1111 1111"}, disposing(3, {0, 0, "22 22"}), {3, 0, "4"}}},
                    {"1111 1111", "2211 2211", "1114 1111"}},
        ComposeCase{"disposal 3 on the first frame restores the empty screen",
                    {2, 1, {disposing(3, {0, 0, "55"}), {1, 0, "6"}}},
                    {"55", ".6"}},
        ComposeCase{
            "disposal 3 after disposal 2",
            {3,
             1,
             {{0, 0, "777"}, disposing(2, {0, 0, "8"}), disposing(3, {1, 0, "99"}), {0, 0, "a"}}},
            {"777", "877", ".99", "a77"}},
        ComposeCase{"transparent index shows the frame before",
                    {4, 2, {{0, 0, "1111 2222"}, {0, 0, "3f3f f3f3", Control{1, 0, 15}}}},
                    {"1111 2222", "3131 2323"}},
        ComposeCase{"transparent index on the first frame",
                    {2, 2, {{0, 0, "0e e0", Control{0, 0, 14}}}},
                    {"0. .0"}},
        ComposeCase{"a frame without a control block is opaque",
                    {2, 1, {{0, 0, "0f"}, {0, 0, "f0", std::nullopt}}},
                    {"0f", "f0"}},
        ComposeCase{"local colour map", {4, 1, {{0, 0, "0123", Control{}, false, true}}}, {"fedc"}},
        ComposeCase{"local colour map then back to the global one",
                    {2, 1, {{0, 0, "01", Control{}, false, true}, {1, 0, "1"}}},
                    {"fe", "f1"}},
        ComposeCase{"interlaced frame",
                    {1, 11, {{0, 0, "0 1 2 3 4 5 6 7 8 9 a", Control{}, true}}},
                    {"0 1 2 3 4 5 6 7 8 9 a"}},
        ComposeCase{
            "interlaced frame at an offset, clipped",
            {2, 6, {{0, 0, "ff ff ff ff ff ff"}, {1, 2, "01 23 45 67 89 ab cd", Control{}, true}}},
            {"ff ff ff ff ff ff", "ff ff f0 f2 f4 f6"}},
        ComposeCase{"a frame reaching past the screen is clipped",
                    {3, 2, {{0, 0, "111 111"}, {1, 1, "234 567 89a"}}},
                    {"111 111", "111 123"}},
        ComposeCase{"a frame wholly outside the screen changes nothing",
                    {2, 2, {{0, 0, "12 34"}, {5, 7, "55 55"}, {0, 1, "6"}}},
                    {"12 34", "12 34", "12 64"}},
        ComposeCase{"a screen smaller than the first frame grows to take it in",
                    {2, 1, {{1, 1, "12 34"}, {0, 0, "5"}}},
                    {"... .12 .34", "5.. .12 .34"}},
        ComposeCase{
            "a screen of 0 x 0 takes the first frame's extent", {0, 0, {{2, 0, "12"}}}, {"..12"}}));

// ---- Timing and looping ------------------------------------------------------------------

struct TimingCase {
    const char* desc;
    std::optional<Control> control;  // of both frames
    int expectedDelayMs;
};

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, DelayInMilliseconds) {
    // The same frame is used twice because the delay is only reported for animations; a single
    // frame gives 0, as the still picture test shows.
    const FrameLayout frame{0, 0, "1", GetParam().control};
    const auto image = decodeWithBudget(detail::decodeGif, writeGif({1, 1, {frame, frame}}));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->frames.size(), 2u);
    for (const Frame& f : image->frames) {
        EXPECT_EQ(f.delayMs, GetParam().expectedDelayMs);
    }
}

// Delays of 0 and 1 hundredth, and a missing block, are played as 100 ms; from 2 hundredths on,
// the value is multiplied by ten. The largest, 65535, becomes 655350 ms, which no longer fits in
// 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Delays, Timing,
    testing::Values(TimingCase{"0 hundredths play as 100 ms", Control{0, 0}, 100},
                    TimingCase{"1 hundredth plays as 100 ms", Control{0, 1}, 100},
                    TimingCase{"2 hundredths are 20 ms", Control{0, 2}, 20},
                    TimingCase{"5 hundredths are 50 ms", Control{0, 5}, 50},
                    TimingCase{"the longest delay", Control{0, 65535}, 655350},
                    TimingCase{"no control block plays as 100 ms", std::nullopt, 100}));

// The control block asks for 50 hundredths, so a decoder that simply converted it would report 500
// ms here.
TEST(GifTiming, AStillPictureHasNoDelay) {
    const auto image =
        decodeWithBudget(detail::decodeGif, writeGif({1, 1, {{0, 0, "1", Control{0, 50}}}}));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->frames.size(), 1u);
    EXPECT_EQ(image->frames[0].delayMs, 0);
}

struct LoopCase {
    const char* desc;
    std::optional<int> loops;
    const char* application;
    // Counts plays and not repeats, so it is one more than the number in the file; 0 is kept for
    // looping without end.
    int expectedLoopCount;
};

class Looping : public testing::TestWithParam<LoopCase> {};

TEST_P(Looping, LoopCountFromTheApplicationBlock) {
    // Two frames make it an animation, and the frame count checked below shows that an application
    // block, known or not, doesn't cost any frames.
    GifLayout layout{1, 1, {{0, 0, "1"}, {0, 0, "2"}}, GetParam().loops, GetParam().application};
    const auto image = decodeWithBudget(detail::decodeGif, writeGif(layout));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->loopCount, GetParam().expectedLoopCount);
    EXPECT_EQ(image->frames.size(), 2u);
}

// A repeat count of 0 stays 0 while 3 becomes 4. The largest count gives 65536, so the result
// needs more than 16 bits. The unknown application also carries a 0: had its block been taken for
// a loop block, the result would be 0 and not 1.
INSTANTIATE_TEST_SUITE_P(
    Loops, Looping,
    testing::Values(LoopCase{"no block plays once", std::nullopt, "NETSCAPE2.0", 1},
                    LoopCase{"0 loops for ever", 0, "NETSCAPE2.0", 0},
                    LoopCase{"3 repeats play 4 times", 3, "NETSCAPE2.0", 4},
                    LoopCase{"the largest count", 65535, "NETSCAPE2.0", 65536},
                    LoopCase{"the other application name", 0, "ANIMEXTS1.0", 0},
                    LoopCase{"an unknown application is ignored", 0, "SOMEAPP01.0", 1}));

// ---- Round trips through the encoder -----------------------------------------------------

struct RoundTripCase {
    const char* desc;
    Frame frame;
    int tolerance;    // largest channel difference allowed on opaque pixels
    // A power of two from 2 to 256, the only sizes a GIF colour map can have. One entry is needed
    // for transparency when the frame has transparent pixels.
    int paletteSize;  // entries in the written colour map
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesToTheFrameWithinTolerance) {
    const Frame& original = GetParam().frame;
    const Bytes gif = encodeGif(original);
    // The signature and screen descriptor take 13 bytes, so this must hold before the flags at
    // offset 10 are read.
    ASSERT_GE(gif.size(), 13u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    ASSERT_NE(gif[10] & 0x80, 0) << "a global colour map";
    // The low three bits hold n for a map of 2 << n entries: 0 means 2 and 7 means 256.
    EXPECT_EQ(2 << (gif[10] & 0x07), GetParam().paletteSize);

    const auto image = decode(gif);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->frames.size(), 1u);
    const Frame& decoded = image->frames[0];
    ASSERT_EQ(decoded.width, original.width);
    ASSERT_EQ(decoded.height, original.height);
    int worst = 0;
    for (std::uint32_t y = 0; y < original.height; ++y) {
        for (std::uint32_t x = 0; x < original.width; ++x) {
            const std::uint8_t* in = original.pixel(x, y);
            const std::uint8_t* out = decoded.pixel(x, y);
            // GIF has no partial transparency, so alpha under 128 must come back as 0 and the rest
            // as 255. The colour of a transparent pixel is not compared, as the file can't keep
            // it.
            if (in[3] < 128) {
                ASSERT_EQ(out[3], 0) << "at " << x << "," << y;
                continue;
            }
            ASSERT_EQ(out[3], 255) << "at " << x << "," << y;
            // Only the largest difference is kept and judged once at the end, so a failure reports
            // how far off the worst channel was and not one message per pixel.
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(int(in[c]) - int(out[c])));
            }
        }
    }
    EXPECT_LE(worst, GetParam().tolerance);
}

// Sizes are the colours needed, plus one for transparency if used, rounded up to a power of two. A
// single colour still takes 2 entries, and three colours take 4. Up to 256 entries the round trip
// must be exact; beyond that the encoder has to merge colours and a tolerance applies.
INSTANTIATE_TEST_SUITE_P(
    Encoder, RoundTrip,
    testing::Values(
        RoundTripCase{"all transparent",
                      paintedFrame(3, 2,
                                   [](std::uint32_t, std::uint32_t) {
                                       return Rgba{1, 2, 3, 0};
                                   }),
                      0, 2},
        RoundTripCase{"one colour",
                      paintedFrame(5, 3,
                                   [](std::uint32_t, std::uint32_t) {
                                       return Rgba{9, 99, 199, 255};
                                   }),
                      0, 2},
        RoundTripCase{"three colours",
                      paintedFrame(7, 5,
                                   [](std::uint32_t x, std::uint32_t y) {
                                       // Gives 0, 100 or 200 by diagonal, so the picture has
                                       // exactly three colours.
                                       const std::uint8_t v =
                                           static_cast<std::uint8_t>((x + y) % 3 * 100);
                                       return Rgba{v, static_cast<std::uint8_t>(255 - v), 7, 255};
                                   }),
                      0, 4},
        RoundTripCase{"exactly 256 colours",
                      paintedFrame(16, 16,
                                   [](std::uint32_t x, std::uint32_t y) {
                                       // Red depends on the column and green on the row, so each
                                       // of the 256 pixels has its own colour and fills the map
                                       // with no entry to spare.
                                       return Rgba{static_cast<std::uint8_t>(x * 17),
                                                   static_cast<std::uint8_t>(y * 17),
                                                   static_cast<std::uint8_t>((x ^ y) * 3), 255};
                                   }),
                      0, 256},
        RoundTripCase{
            "transparency kept, alpha under 128 is transparent",
            paintedFrame(4, 4,
                         [](std::uint32_t x, std::uint32_t y) {
                             // Alpha goes by column, which puts 127 and 128 on either side of the
                             // threshold. The two opaque columns have four colours each; with the
                             // transparent entry that makes 9, rounded up to 16.
                             constexpr std::array<std::uint8_t, 4> alpha{0, 127, 128, 255};
                             return Rgba{static_cast<std::uint8_t>(x * 60), 30,
                                         static_cast<std::uint8_t>(y * 60), alpha[x]};
                         }),
            0, 16},
        RoundTripCase{"255 colours and transparency fit exactly",
                      paintedFrame(16, 16,
                                   [](std::uint32_t x, std::uint32_t y) {
                                       // One hole leaves 255 distinct opaque colours. With the
                                       // transparent entry they take exactly 256, so nothing may
                                       // be merged.
                                       const bool hole = x == 0 && y == 0;
                                       return Rgba{static_cast<std::uint8_t>(x * 16),
                                                   static_cast<std::uint8_t>(y * 16), 40,
                                                   static_cast<std::uint8_t>(hole ? 0 : 255)};
                                   }),
                      0, 256},
        RoundTripCase{"256 colours and transparency are quantised",
                      paintedFrame(17, 16,
                                   [](std::uint32_t x, std::uint32_t y) {
                                       // The extra column is the transparent one; the other 16 by
                                       // 16 pixels are 256 distinct colours. With transparency 257
                                       // entries are needed, one too many. Neighbouring colours
                                       // are 15 or 16 apart in one channel, so merging a pair
                                       // halfway moves each by 8 at most.
                                       const bool hole = x == 16;
                                       return Rgba{static_cast<std::uint8_t>(x * 15),
                                                   static_cast<std::uint8_t>(y * 16), 40,
                                                   static_cast<std::uint8_t>(hole ? 0 : 255)};
                                   }),
                      8, 256},
        RoundTripCase{"smooth gradient of many colours is quantised",
                      paintedFrame(256, 64,
                                   [](std::uint32_t x, std::uint32_t y) {
                                       // Red gives the column and green the row, so all 16384
                                       // pixels differ, 64 times what a map can hold.
                                       return Rgba{static_cast<std::uint8_t>(x),
                                                   static_cast<std::uint8_t>(y * 4),
                                                   static_cast<std::uint8_t>(255 - x / 2), 255};
                                   }),
                      48, 256},
        RoundTripCase{"noisy colours with a transparent band are quantised",
                      paintedFrame(96, 96,
                                   [](std::uint32_t x, std::uint32_t y) {
                                       // A scrambled but repeatable value: unsigned arithmetic
                                       // wraps, so each run sees the same picture. Three of its
                                       // bytes become the channels, and every tenth row is
                                       // transparent.
                                       const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u);
                                       return Rgba{
                                           static_cast<std::uint8_t>(h),
                                           static_cast<std::uint8_t>(h >> 8),
                                           static_cast<std::uint8_t>(h >> 16),
                                           static_cast<std::uint8_t>(y % 10 == 0 ? 0 : 255)};
                                   }),
                      48, 256}));

// A refusal is an empty byte vector, not an exception.
TEST(GifEncoder, RefusesFramesItCannotWrite) {
    Frame empty;
    EXPECT_TRUE(encodeGif(empty).empty());
    Frame shortPixels;
    shortPixels.width = 4;
    shortPixels.height = 4;
    // 63 bytes where 4 x 4 pixels need 64, so an encoder that trusted the dimensions would read
    // past the end.
    shortPixels.rgba.assign(4 * 4 * 4 - 1, 0);
    EXPECT_TRUE(encodeGif(shortPixels).empty());
    Frame tooWide;
    tooWide.width = 65536;
    tooWide.height = 1;
    // The pixel data has the right size here, so only the width can be the reason to refuse: 65536
    // doesn't fit the 16-bit field and would be stored as 0.
    tooWide.rgba.assign(65536 * 4, 255);
    EXPECT_TRUE(encodeGif(tooWide).empty());
}

// ---- Hostile files -----------------------------------------------------------------------

// An animation of three frames with every feature the decoder handles.
GifLayout animation() {
    // The second frame combines disposal 3, transparent index d, interlacing and a local map. The
    // third sits exactly in the lower right corner. The loop count of 0 adds the application
    // block.
    return {6,
            4,
            {{0, 0, "012345 123450 234501 345012", Control{1, 5}},
             {1, 1, "abc def", Control{3, 7, 13}, true, true},
             {4, 2, "99 88", Control{2, 0}}},
            0};
}

// Decodes every proper prefix of the file. More bytes may only add frames, and each frame returned
// must equal the one from the whole file, so a half-read frame may not be handed out.
TEST(GifHostile, TruncatedFileGivesTheFramesCompletedOrNothing) {
    const Bytes whole = writeGif(animation());
    const auto full = decodeWithBudget(detail::decodeGif, whole);
    ASSERT_TRUE(full.has_value());
    ASSERT_EQ(full->frames.size(), 3u);
    std::size_t previousCount = 0;
    std::array<bool, 4> seen{};
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto image = decodeWithBudget(detail::decodeGif, part);
        const std::size_t count = image ? image->frames.size() : 0;
        ASSERT_GE(count, previousCount) << "cut at " << cut;
        ASSERT_LE(count, 3u);
        if (image) {
            // An image without frames is not a valid answer; a prefix that ends before the first
            // complete frame must give no image.
            ASSERT_GE(count, 1u);
        }
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(samePixels(image->frames[i], full->frames[i]))
                << "frame " << i << ", cut at " << cut;
        }
        previousCount = count;
        seen[count] = true;
    }
    // Keeps the test from passing for nothing: a decoder that refused all prefixes would satisfy
    // the checks above. Three frames must show up too, although the longest prefix still lacks the
    // last byte.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

// At four bytes a pixel this screen would take about 16 GiB.
TEST(GifHostile, HugeScreenIsRefusedBeforeAnyAllocation) {
    PixelBudget budget;
    const Bytes gif = writeGif({65535, 65535, {{0, 0, "1"}}});
    EXPECT_FALSE(detail::decodeGif(gif, {}, budget).image);
    // An untouched budget shows that the size was turned down before any pixels were charged to
    // it.
    EXPECT_EQ(budget.remaining(), kMaxPixelBytes);
}

// The declared screen is tiny, but growing it to hold the first frame gives 65535 + 1 on each
// side. That is 2^32 pixels, a product that would wrap to 0 in 32 bits, so the limit has to be
// checked on the grown size in wider arithmetic.
TEST(GifHostile, FirstFrameReachingPastTheLimitIsRefused) {
    PixelBudget budget;
    const Bytes gif = writeGif({1, 1, {{65535, 65535, "1"}}});  // a screen of 65536 x 65536
    EXPECT_FALSE(detail::decodeGif(gif, {}, budget).image);
    EXPECT_EQ(budget.remaining(), kMaxPixelBytes);
}

// Many frames, each a fresh copy of the whole screen.
GifLayout manyFrames(int side, int count) {
    GifLayout layout{side, side, {}};
    for (int i = 0; i < count; ++i) {
        // Frame i paints a single pixel in row 0 at column i % side, with colour 1 for even i and
        // 2 for odd. Each frame costs a few bytes in the file but a full screen when decoded.
        // FrameLimits recomputes this column and colour, so the two must change together.
        layout.frames.push_back({i % side, 0, i % 2 == 0 ? "1" : "2", std::nullopt});
    }
    return layout;
}

struct LimitCase {
    const char* desc;
    int side;
    int frames;
    // Smaller than the number of frames written in both cases, so the decoder must stop early and
    // still return what it has.
    std::size_t expectedFrames;
};

class FrameLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(FrameLimits, StopAtTheLimitKeepingTheFramesBefore) {
    const Bytes gif = writeGif(manyFrames(GetParam().side, GetParam().frames));
    const auto image = decode(gif);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->frames.size(), GetParam().expectedFrames);
    // The last frame kept is still composed correctly.
    const Frame& last = image->frames.back();
    // The index of the last frame gives back the column and colour manyFrames used. With 4 frames
    // kept it is 3, so pixel 3 must have colour 2, whose red is 37.
    const std::size_t i = image->frames.size() - 1;
    const auto x = static_cast<std::uint32_t>(i % static_cast<std::size_t>(GetParam().side));
    EXPECT_EQ(last.pixel(x, 0)[0], paletteColour(i % 2 == 0 ? 1 : 2).Red);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, FrameLimits,
    testing::Values(
        // 4096 x 4096 takes 64 MiB a frame: the 256 MiB budget holds four.
        LimitCase{"thousands of tiny frames on a big screen spend the budget", 4096, 3000, 4},
        // Each frame costs 4 bytes here; the cap of 4096 frames stops it first.
        LimitCase{"endless frames on a tiny screen stop at the frame cap", 1, 6000, 4096}));

TEST(GifHostile, IndexBeyondTheColourMapIsOpaqueBlack) {
    // Only colours 0 and 1 remain, while the pixel data still holds f and 2. Those two must come
    // out opaque black, not be read from beyond the map.
    const Bytes gif = shrinkGlobalMap(writeGif({4, 1, {{0, 0, "01f2"}}}), 2);
    const auto image = decodeWithBudget(detail::decodeGif, gif);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(samePixels(image->frames[0], picture("01##")));
}

TEST(GifHostile, NoColourMapAtAllDrawsGreys) {
    // With no map the index itself is the grey level: 1 gives (1, 1, 1) and f gives (15, 15, 15).
    // Index 9 is marked transparent and must stay so even without a map.
    const Bytes gif = shrinkGlobalMap(writeGif({4, 1, {{0, 0, "019f", Control{0, 0, 9}}}}), 0);
    const auto image = decodeWithBudget(detail::decodeGif, gif);
    ASSERT_TRUE(image.has_value());
    const Frame& frame = image->frames[0];
    const std::array<std::array<std::uint8_t, 4>, 4> expected{
        {{0, 0, 0, 255}, {1, 1, 1, 255}, {0, 0, 0, 0}, {15, 15, 15, 255}}};
    for (std::uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(std::memcmp(frame.pixel(x, 0), expected[x].data(), 4), 0) << "pixel " << x;
    }
}

// ---- Runaway LZW data ----------------------------------------------------------------------

// LZW codes for `pixels` pixels of index 0, minimum code size 2, packed in data sub-blocks.
// After a clear code each code is one pixel longer than the one before (code c stands for
// c - 4 zeros) up to `longest`, then the longest code repeats: a few bytes expand to thousands of
// pixels, as in a decompression bomb.
Bytes zeroRunImageData(std::uint64_t pixels, int longest) {
    // With a minimum code size of 2, codes 0 to 3 are literals, 4 clears the table and 5 ends the
    // data. New entries start at 6 and codes start 3 bits wide.
    constexpr int kClear = 4;
    constexpr int kEnd = 5;
    Bytes packed;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    int width = 3;
    // Packs codes with the lowest bit first. At most 7 bits stay behind between calls and a code
    // has at most 12, so the 32-bit buffer can't overflow.
    const auto emit = [&](int code) {
        bitBuffer |= static_cast<std::uint32_t>(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            packed.push_back(static_cast<std::uint8_t>(bitBuffer & 0xFF));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    emit(kClear);
    emit(0);
    std::uint64_t produced = 1;
    int length = 1;
    int next = kEnd + 1;  // the code the decoder defines with the next code it reads
    // Sending the code about to be defined is LZW's special case: it stands for the previous
    // string plus its own first pixel. For 6 pixels the codes are 0, 6 and 7, for runs of 1, 2 and
    // 3. The last run may go past the number asked for, so the data can hold more pixels than the
    // frame.
    while (produced < pixels) {
        // The run length has to be at most 4091, since the longest code is that plus 4 and must
        // fit in 12 bits.
        const int code = length < longest ? next : longest + 4;
        length = code - 4;
        emit(code);
        produced += static_cast<std::uint64_t>(length);
        // Follows the decoder's table so both change width at the same code: once 7 has been sent,
        // next is 8 and codes become 4 bits wide. At 4096 entries the table is full, and the width
        // stays at 12.
        if (next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12) {
                ++width;
            }
        }
    }
    emit(kEnd);
    // The last code may end inside a byte; the unused upper bits go out as zeros.
    if (bitCount > 0) {
        packed.push_back(static_cast<std::uint8_t>(bitBuffer & 0xFF));
    }
    Bytes data{2};  // minimum code size
    // Sub-blocks hold at most 255 bytes, each after its own length byte. The zero pushed after the
    // loop is the empty block that ends the image data.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t chunk = std::min<std::size_t>(255, packed.size() - at);
        data.push_back(static_cast<std::uint8_t>(chunk));
        data.insert(data.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                    packed.begin() + static_cast<std::ptrdiff_t>(at + chunk));
    }
    data.push_back(0);
    return data;
}

// `gif` with one more frame of index 0 pixels, of the given size, before its trailer.
Bytes appendZeroFrame(Bytes gif, int width, int height) {
    gif.pop_back();  // the trailer
    // An image separator, a position of 0, 0, then width and height with the low byte first. The
    // final 0 means no local map and no interlacing. Both sizes must fit in 16 bits.
    const std::array<std::uint8_t, 10> descriptor{',',
                                                  0,
                                                  0,
                                                  0,
                                                  0,
                                                  static_cast<std::uint8_t>(width & 0xFF),
                                                  static_cast<std::uint8_t>(width >> 8),
                                                  static_cast<std::uint8_t>(height & 0xFF),
                                                  static_cast<std::uint8_t>(height >> 8),
                                                  0};
    gif.insert(gif.end(), descriptor.begin(), descriptor.end());
    const Bytes data = zeroRunImageData(std::uint64_t(width) * std::uint64_t(height), 4000);
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(';');
    return gif;
}

TEST(GifHostile, LongRunsDecode) {
    // The control for the test below: the same kind of data, long enough to fill the code table
    // and repeat its longest code, small enough to decode in full.
    const Bytes gif = appendZeroFrame(writeGif({3000, 3000, {{0, 0, "5"}}}), 3000, 3000);
    const auto image = decodeWithBudget(detail::decodeGif, gif);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->frames.size(), 2u);
    const Frame zeros = picture(std::string(3000, '0'));
    // Checks every seventh row, which keeps the test quick and still touches the whole height.
    for (std::uint32_t y = 0; y < 3000; y += 7) {
        ASSERT_EQ(std::memcmp(image->frames[1].pixel(0, y), zeros.rgba.data(), zeros.rgba.size()),
                  0)
            << "row " << y;
    }
}

TEST(GifHostile, DecompressionBombStopsKeepingTheFramesBefore) {
    // A frame of 65535 x 4096 pixels, all on screen rows, from about 100 KB of codes.
    const Bytes gif = appendZeroFrame(writeGif({1, 4096, {{0, 0, "5"}}}), 65535, 4096);
    ASSERT_LT(gif.size(), 200000u);
    const auto image = decodeWithBudget(detail::decodeGif, gif);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->frames.size(), 1u);
}

TEST(GifHostile, RowsPastTheScreenAreSkippedAndTheNextFrameStillDecodes) {
    // The second frame is far wider and taller than the screen: only its first row is painted,
    // the rest of its data is passed over, and the third frame must still be found after it.
    Bytes gif = appendZeroFrame(writeGif({2, 1, {{0, 0, "55"}}}), 60000, 50);
    gif.pop_back();
    // Written as a complete file with the same global map, so its control block, image and trailer
    // can be moved behind the other frames and index 7 keeps its colour.
    const Bytes last = writeGif({2, 1, {{1, 0, "7"}}});
    const std::size_t frameStart = 13 + 48;  // after the header and global map
    gif.insert(gif.end(), last.begin() + static_cast<std::ptrdiff_t>(frameStart), last.end());
    const auto image = decodeWithBudget(detail::decodeGif, gif);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->frames.size(), 3u);
    EXPECT_TRUE(samePixels(image->frames[1], picture("00")));
    EXPECT_TRUE(samePixels(image->frames[2], picture("07")));
}

// Damaged files may decode or be refused; what matters is that the decoder returns and that any
// image it gives is consistent. The fixed seed makes a failure repeatable.
TEST(GifHostile, RandomlyDamagedFilesNeverBreakTheDecoder) {
    const Bytes whole = writeGif(animation());
    std::uint32_t state = 12345;
    const auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        // Drops the low bits, which repeat after very short periods in a generator that works
        // modulo a power of two.
        return state >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = whole;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Since C++17 the right side of an assignment is evaluated first, so the new value is
            // drawn before the position. The same position may be hit twice or get its old value
            // back, so a round may leave the file unchanged.
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        }
        // Most of the budget spent up front, so a damaged screen size fails fast.
        PixelBudget budget;
        // At four bytes a pixel this takes 262,144,000 bytes of the 256 MiB and leaves 6 MiB, far
        // more than the 288 bytes the three undamaged 6 x 4 frames need.
        ASSERT_TRUE(budget.take(8192, 8000));
        const auto image = detail::decodeGif(damaged, {}, budget).image;
        if (!image) {
            continue;
        }
        ASSERT_FALSE(image->frames.empty());
        for (const Frame& frame : image->frames) {
            ASSERT_EQ(frame.width, image->width());
            ASSERT_EQ(frame.height, image->height());
            // Widened to std::size_t before multiplying, as damaged dimensions could overflow a
            // 32-bit product and make a wrong size look right.
            ASSERT_EQ(frame.rgba.size(), std::size_t{frame.width} * frame.height * 4);
        }
    }
}

TEST(GifHostile, GarbageAfterTheHeaderGivesNothing) {
    Bytes gif = writeGif({2, 2, {}});
    // Removes the trailer, so the bytes added below stand where the first block should begin.
    gif.pop_back();
    for (int i = 0; i < 64; ++i) {
        // A fixed pattern that starts with 11, which is neither an extension, an image nor a
        // trailer marker.
        gif.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    EXPECT_FALSE(decodeWithBudget(detail::decodeGif, gif).has_value());
}

}  // namespace
}  // namespace sorvane::imaging
