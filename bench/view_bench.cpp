// The picture area's repaint in each view, on Qt's offscreen platform: the cost a user pays at
// every animation frame and every expose. Scaling happens when a picture arrives or the view
// changes, so a repaint only draws.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "app/picture_box.h"
#include "imaging/image.h"

namespace {

std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height) {
    sorvane::imaging::Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < frame.rgba.size(); ++i) {
        frame.rgba[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    for (std::size_t i = 3; i < frame.rgba.size(); i += 4) {
        frame.rgba[i] = 0xFF;
    }
    return sorvane::imaging::encodePng(frame);
}

// Args: width, height, fitted (0 or 1).
void Repaint(benchmark::State& state) {
    QWidget parent;
    sorvane::PictureBox box(&parent);
    box.setGeometry(0, 0, 386, 112);
    box.setPictureBytes(picture(static_cast<std::uint32_t>(state.range(0)),
                                static_cast<std::uint32_t>(state.range(1))));
    box.setFitted(state.range(2) != 0);
    QImage target(386, 112, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        box.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(Repaint)
    ->ArgNames({"w", "h", "fitted"})
    ->Args({160, 60, 0})
    ->Args({160, 60, 1})
    ->Args({40, 20, 1})
    ->Args({500, 200, 1})
    ->Unit(benchmark::kMicrosecond);

// Switching the view: the frames are scaled once.
void SwitchView(benchmark::State& state) {
    QWidget parent;
    sorvane::PictureBox box(&parent);
    box.setPictureBytes(picture(static_cast<std::uint32_t>(state.range(0)),
                                static_cast<std::uint32_t>(state.range(1))));
    bool fitted = false;
    for (auto _ : state) {
        fitted = !fitted;
        box.setFitted(fitted);
    }
}
BENCHMARK(SwitchView)->Args({160, 60})->Args({500, 200})->Unit(benchmark::kMicrosecond);

// One press that shows a sample: decoding what the view draws and scaling it. Args: width,
// height, fitted. Peak memory: run one case alone under /usr/bin/time -v.
void Show(benchmark::State& state) {
    QWidget parent;
    sorvane::PictureBox box(&parent);
    box.setFitted(state.range(2) != 0);
    const auto bytes = picture(static_cast<std::uint32_t>(state.range(0)),
                               static_cast<std::uint32_t>(state.range(1)));
    for (auto _ : state) {
        box.setPictureBytes(bytes);
        benchmark::DoNotOptimize(box.drawnFrame().constBits());
    }
}
BENCHMARK(Show)
    ->ArgNames({"w", "h", "fitted"})
    ->Args({160, 60, 0})
    ->Args({8000, 8000, 0})
    ->Args({8000, 8000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
