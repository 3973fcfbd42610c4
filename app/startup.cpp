#include "app/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstring>
#include <exception>
#include <memory>

#include "app/interface_language.h"
#include "app/launch.h"
#include "app/main_window.h"
#include "labelling/session.h"
#include "platform/files.h"

namespace sorvane {
namespace {

constexpr const char* kFatalTitle = "错误";
constexpr const char* kFatalReport = "运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n";

// Written by the signal handler, read by the event loop: the only way out of a handler.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
}

QtMessageHandler defaultMessageHandler = nullptr;

// Qt aborts when it finds no window system; the tool reports that and ends with -1 instead.
void reportFatalMessages(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (type == QtFatalMsg) {
        [[maybe_unused]] const auto ignored =
            ::write(STDERR_FILENO, kFatalReport, std::strlen(kFatalReport));
        ::_exit(kFatalExitCode);
    }
    if (defaultMessageHandler) {
        defaultMessageHandler(type, context, message);
    }
}

// The fatal report's words for the box; stderr keeps the bytes above, written where no Qt may run.
[[maybe_unused]] constexpr const char* kFatalTexts[] = {
    QT_TRANSLATE_NOOP("Startup", "错误"),
    QT_TRANSLATE_NOOP("Startup", "运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"),
};

[[noreturn]] void failWithReport() {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("Startup", kFatalTitle),
                    QCoreApplication::translate("Startup", kFatalReport), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    ::_exit(kFatalExitCode);  // without the exit routine and without writing the resume point
}

// Log-off, shut-down and Ctrl+C close the window the orderly way, so progress is kept.
std::unique_ptr<QSocketNotifier> closeOnTerminationSignals(MainWindow& window) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        window.setQuitWithoutAsking(true);  // nobody may be there to answer
        window.close();
        QApplication::closeAllWindows();  // a message box open at that moment goes too
    });
    return notifier;
}

}  // namespace

const char* fatalReportText() {
    return kFatalReport;
}

int runApplication(int argc, char** argv, const StartOptions& options) {
    const std::string runDirectory = options.runDirectory;
    files::changeDirectory(runDirectory);
    // A file size limit must fail the write (EFBIG, reported), not kill the tool mid-save.
    ::signal(SIGXFSZ, SIG_IGN);
    LabellingSession session(runDirectory);
    session.setAdvisor(options.advisor);

    defaultMessageHandler = qInstallMessageHandler(reportFatalMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(defaultMessageHandler);
    QApplication::setWindowIcon(applicationIcon());
    const InterfaceLanguage language;  // from LC_ALL, LC_MESSAGES or LANG

    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(session);
    } catch (const std::exception&) {
        failWithReport();
    }
    const auto signalNotifier = closeOnTerminationSignals(*window);
    window->show();
    loadAtStart(*window, options.folder);
    QApplication::exec();
    return 0;
}

}  // namespace sorvane
