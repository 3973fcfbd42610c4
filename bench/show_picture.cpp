// Shows one picture file in the picture area as a press of "下一张" does (read, decode what the
// view draws, scale), and prints how long it took; run it under /usr/bin/time -v for the peak
// memory. Usage: show_picture <file> [fitted]
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/picture_box.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <file> [fitted]\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QWidget parent;
    sorvane::PictureBox box(&parent);
    box.setFitted(argc == 3 && std::strcmp(argv[2], "fitted") == 0);
    const auto start = std::chrono::steady_clock::now();
    box.setPictureBytes(sorvane::files::readWholeFile(argv[1]));
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%d x %d drawn, %.1f ms\n", box.drawnFrame().width(), box.drawnFrame().height(),
                std::chrono::duration<double, std::milli>(took).count());
    return box.drawnFrame().isNull() ? 1 : 0;
}
