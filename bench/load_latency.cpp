// Loads a folder in the real window, as a press of the load button does, and prints how long the
// load took and the longest time the window's event loop was kept from its events meanwhile
// (the gap between two ticks of a 5 ms timer, less the 5 ms). With --close-after MS it closes the
// window that long into the walk instead and prints how long the close waited for the walk.
// With --learn the suggestion engine is loaded too, and the figure covers its learning and
// judging after the load as well, and it says when the first sample had its proposals.
// Usage: load_latency <folder> [--close-after MS | --learn]   (QT_QPA_PLATFORM=offscreen works)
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
    const bool learn = argc == 3 && std::strcmp(argv[2], "--learn") == 0;
    if (argc != 2 && !learn && !(argc == 4 && std::strcmp(argv[2], "--close-after") == 0)) {
        std::fprintf(stderr, "usage: %s <folder> [--close-after MS | --learn]\n", argv[0]);
        return 2;
    }
    const int closeAfter = argc == 4 ? std::stoi(argv[3]) : -1;
    std::string reason;
    const auto advisor = learn ? sorvane::assist::loadAdvisor(&reason) : nullptr;
    if (learn && !advisor) {
        std::fprintf(stderr, "no suggestion engine: %s\n", reason.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    const auto run = std::filesystem::temp_directory_path() / "sorvane-load-latency";
    std::filesystem::create_directories(run);
    sorvane::LabellingSession session(run.string());
    session.setAdvisor(advisor.get());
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
    bool proposed = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The first sample's proposals: from the base network, these come before any training.
        if (learn && !proposed && !session.loading() && session.sampleCount() > 0) {
            const sorvane::Verdict first = session.suggestions().of(1).verdict;
            if (first == sorvane::Verdict::Sure || first == sorvane::Verdict::Doubtful) {
                proposed = true;
                std::printf("first proposals after %.1f ms\n", load.nsecsElapsed() / 1e6);
            }
        }
        if (closeAfter >= 0 && load.elapsed() >= closeAfter && session.loading()) {
            QElapsedTimer closing;
            closing.start();
            session.close();
            std::printf("close waited %.1f ms for the walk\n", closing.nsecsElapsed() / 1e6);
            QApplication::quit();
        } else if (!session.loading() && load.isValid() && !session.suggestions().busy()) {
            std::printf("%lld samples in %.1f ms%s; longest wait for events %.1f ms\n",
                        static_cast<long long>(session.sampleCount()), load.nsecsElapsed() / 1e6,
                        learn ? " (with learning and judging)" : "",
                        static_cast<double>(longestGap) / 1000.0);
            QApplication::quit();
        }
    });
    watcher.start(1);
    return QApplication::exec();
}
