// Loads a folder in the real window, as a press of the load button does, and prints how long the
// load took and the longest time the window's event loop was kept from its events meanwhile
// (the gap between two ticks of a 5 ms timer, less the 5 ms). With --close-after MS it closes the
// window that long into the walk instead and prints how long the close waited for the walk.
// Usage: load_latency <folder> [--close-after MS]   (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "labelling/session.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--close-after") == 0)) {
        std::fprintf(stderr, "usage: %s <folder> [--close-after MS]\n", argv[0]);
        return 2;
    }
    const int closeAfter = argc == 4 ? std::stoi(argv[3]) : -1;
    QApplication application(argc, argv);
    const auto run = std::filesystem::temp_directory_path() / "sorvane-load-latency";
    std::filesystem::create_directories(run);
    sorvane::LabellingSession session(run.string());
    sorvane::MainWindow window(session);
    window.show();

    constexpr qint64 kTickMs = 5;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed() / 1000 - kTickMs * 1000);
        sinceTick.restart();
    });
    QElapsedTimer load;
    QTimer::singleShot(0, [&] {
        sinceTick.start();
        ticker.start(kTickMs);
        load.start();
        window.loadFolder(argv[1]);
    });
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (closeAfter >= 0 && load.elapsed() >= closeAfter && session.loading()) {
            QElapsedTimer closing;
            closing.start();
            session.close();
            std::printf("close waited %.1f ms for the walk\n", closing.nsecsElapsed() / 1e6);
            QApplication::quit();
        } else if (!session.loading() && load.isValid()) {
            std::printf("%lld samples in %.1f ms; longest wait for events %.1f ms\n",
                        static_cast<long long>(session.sampleCount()), load.nsecsElapsed() / 1e6,
                        static_cast<double>(longestGap) / 1000.0);
            QApplication::quit();
        }
    });
    watcher.start(1);
    return QApplication::exec();
}
