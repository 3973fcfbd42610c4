// JPEG files written with libjpeg itself from a known pattern, and their marker segments found
// and changed.
#pragma once

#include <stdio.h>  // jpeglib.h needs FILE and size_t declared first

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/image.h"

namespace sorvane::imaging::fixtures {

struct JpegLayout {
    std::uint32_t width = 48;
    std::uint32_t height = 32;
    J_COLOR_SPACE input = JCS_RGB;        // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    std::optional<J_COLOR_SPACE> stored;  // the file's colour space when not libjpeg's default
    bool adobeMarker = true;              // only looked at for CMYK and YCCK
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0;
    int quality = 95;
    int lumaSamplingH = 2;  // luma samples for each chroma sample, across and down
    int lumaSamplingV = 2;
};

inline int componentsOf(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
}

// Flat 16 x 16 blocks, so the compression error stays small (every DCT block is constant).
inline std::uint8_t sampleAt(std::uint32_t x, std::uint32_t y, int channel) {
    const std::uint32_t block =
        (x / 16) * 7 + (y / 16) * 13 + static_cast<std::uint32_t>(channel) * 5;
    return static_cast<std::uint8_t>(40 + (block * 53) % 180);
}

struct TestCompressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

[[noreturn]] inline void jumpBack(j_common_ptr info) {
    std::longjmp(static_cast<TestCompressor*>(info->client_data)->jump, 1);
}

// libjpeg long-jumps on errors: the setjmp lives here, in a frame with plain pointers only.
inline bool compressWithLibjpeg(TestCompressor* c, const JpegLayout* layout, JSAMPARRAY rows) {
    if (setjmp(c->jump) != 0) {
        return false;
    }
    jpeg_create_compress(&c->info);
    jpeg_mem_dest(&c->info, &c->buffer, &c->size);
    c->info.image_width = layout->width;
    c->info.image_height = layout->height;
    c->info.input_components = componentsOf(layout->input);
    c->info.in_color_space = layout->input;
    jpeg_set_defaults(&c->info);
    if (layout->stored) {
        jpeg_set_colorspace(&c->info, *layout->stored);
    }
    c->info.write_Adobe_marker = layout->adobeMarker ? c->info.write_Adobe_marker : FALSE;
    if (c->info.num_components == 3) {
        c->info.comp_info[0].h_samp_factor = layout->lumaSamplingH;
        c->info.comp_info[0].v_samp_factor = layout->lumaSamplingV;
    }
    jpeg_set_quality(&c->info, layout->quality, TRUE);
    if (layout->progressive) {
        jpeg_simple_progression(&c->info);
    }
    c->info.arith_code = layout->arithmetic ? TRUE : FALSE;
    c->info.restart_interval = layout->restartInterval;
    jpeg_start_compress(&c->info, TRUE);
    jpeg_write_scanlines(&c->info, rows, layout->height);
    jpeg_finish_compress(&c->info);
    return true;
}

inline Bytes writeJpeg(const JpegLayout& layout) {
    const int components = componentsOf(layout.input);
    std::vector<Bytes> samples(layout.height, Bytes(std::size_t{layout.width} * components));
    std::vector<JSAMPROW> rows;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            for (int c = 0; c < components; ++c) {
                samples[y][x * components + c] = sampleAt(x, y, c);
            }
        }
        rows.push_back(samples[y].data());
    }
    TestCompressor compressor;
    compressor.info.err = jpeg_std_error(&compressor.errors);
    compressor.errors.error_exit = jumpBack;
    compressor.info.client_data = &compressor;
    const bool ok = compressWithLibjpeg(&compressor, &layout, rows.data());
    jpeg_destroy_compress(&compressor.info);
    Bytes out(compressor.buffer, compressor.buffer + (ok ? compressor.size : 0));
    std::free(compressor.buffer);
    EXPECT_TRUE(ok);
    return out;
}

// Where each marker of the file starts, in order: header segments are skipped by their length,
// entropy-coded data byte by byte (where 0xFF is always followed by 0 or a restart marker).
inline std::vector<std::pair<std::size_t, std::uint8_t>> markersOf(const Bytes& file) {
    std::vector<std::pair<std::size_t, std::uint8_t>> markers;
    std::size_t i = 2;
    while (i + 1 < file.size()) {
        const std::uint8_t code = file[i + 1];
        if (file[i] != 0xFF || code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) {
            ++i;
            continue;
        }
        markers.emplace_back(i, code);
        if (code == 0xD9 || i + 3 >= file.size()) {
            break;
        }
        i += 2 + (std::size_t{file[i + 2]} << 8) + file[i + 3];
    }
    return markers;
}

inline std::size_t findMarker(const Bytes& file, std::uint8_t code) {
    for (const auto& [at, found] : markersOf(file)) {
        if (found == code) {
            return at;
        }
    }
    return file.size();
}

inline std::size_t findFrameHeader(const Bytes& file) {
    const std::size_t baseline = findMarker(file, 0xC0);
    return baseline < file.size() ? baseline : findMarker(file, 0xC2);
}

// Where the entropy-coded data of the first scan starts.
inline std::size_t firstScanData(const Bytes& file) {
    const std::size_t sos = findMarker(file, 0xDA);
    return sos + 2 + (std::size_t{file[sos + 2]} << 8) + file[sos + 3];
}

inline Bytes withSize(Bytes file, std::uint16_t width, std::uint16_t height) {
    const std::size_t sof = findFrameHeader(file);
    file[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    file[sof + 6] = static_cast<std::uint8_t>(height);
    file[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    file[sof + 8] = static_cast<std::uint8_t>(width);
    return file;
}

}  // namespace sorvane::imaging::fixtures
