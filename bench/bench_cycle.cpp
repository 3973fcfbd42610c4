// One press of the next button with a changed label: save the sample on display as BMP, store
// the resume point, then read and show the next one (decoded, not painted); and the look-up that
// S adds to such a press.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "fake_window.h"
#include "imaging/image.h"
#include "labelling/session.h"

namespace {

namespace fs = std::filesystem;

// A 160 x 60 captcha-sized picture with enough detail that it does not compress to nothing.
sorvane::imaging::Frame captchaFrame(int seed) {
    sorvane::imaging::Frame frame;
    frame.width = 160;
    frame.height = 60;
    frame.rgba.resize(160 * 60 * 4);
    for (std::uint32_t y = 0; y < 60; ++y) {
        for (std::uint32_t x = 0; x < 160; ++x) {
            auto* p = frame.pixel(x, y);
            p[0] = static_cast<std::uint8_t>((x * 7 + y * 3 + static_cast<unsigned>(seed)) & 0xFF);
            p[1] = static_cast<std::uint8_t>((x * y + static_cast<unsigned>(seed) * 11) & 0xFF);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 5);
            p[3] = 0xFF;
        }
    }
    return frame;
}

void NextPress(benchmark::State& state) {
    const fs::path run = fs::temp_directory_path() / "sorvane-bench-cycle";
    fs::remove_all(run);
    fs::create_directories(run / "samples");
    constexpr int kSamples = 64;
    for (int i = 0; i < kSamples; ++i) {
        const auto png = sorvane::imaging::encodePng(captchaFrame(i));
        std::ofstream(run / "samples" / ("aB3x_" + std::to_string(i) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
    }
    sorvane::LabellingSession session(run.string());
    sorvane::bench::FakeWindow window;
    session.loadSamples("", window);
    window.finish(session);
    session.nextSample(window);  // the first sample on display
    for (auto _ : state) {
        if (session.position() >= kSamples) {
            state.PauseTiming();
            session.clearResumePoint(window);
            session.nextSample(window);
            state.ResumeTiming();
        }
        session.toggleCase(0);  // differs from what was saved, so every press writes
        session.nextSample(window);
        if (const auto* sample = session.display()) {
            benchmark::DoNotOptimize(sorvane::imaging::decode(sample->bytes));
        }
    }
    fs::remove_all(run);
}
BENCHMARK(NextPress)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The look-up behind one press of S: the most doubtful of 100,000 judged samples, about a third
// of them doubtful and a tenth saved, spread through the list.
void MostDoubtfulLookup(benchmark::State& state) {
    constexpr std::size_t kJudged = 100000;
    std::vector<sorvane::SampleAdvice> advice(kJudged);
    std::uint32_t random = 12345;
    for (auto& sample : advice) {
        random = random * 1664525u + 1013904223u;
        const std::uint32_t draw = random >> 8;
        sample.verdict = draw % 10 == 0  ? sorvane::Verdict::Saved
                         : draw % 3 == 0 ? sorvane::Verdict::Doubtful
                                         : sorvane::Verdict::Sure;
        sample.proposedLabel = "aB3x";
        sample.probability = static_cast<double>(draw % 100000) / 100000.0;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sorvane::mostDoubtful(advice, 1));
    }
}
BENCHMARK(MostDoubtfulLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
