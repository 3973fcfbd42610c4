#include "app/launch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <variant>

#include "app/build_info.h"
#include "app/command_line.h"
#include "app/export_command.h"
#include "app/interface_language.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/startup.h"
#include "app/suggest_command.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "platform/run_lock.h"

namespace sorvane {
namespace {

void print(std::FILE* stream, const QString& text) {
    if (!text.isEmpty()) {
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    }
}

// What holds the run directory, for the message box.
QString holderText(RunLockHolder holder) {
    switch (holder) {
        case RunLockHolder::Window:
            return QCoreApplication::translate("Launch", "另一个窗口");
        case RunLockHolder::Suggest:
            return QCoreApplication::translate("Launch", "命令 sorvane suggest");
        case RunLockHolder::Unknown:
            break;
    }
    return QCoreApplication::translate("Launch", "另一进程");
}

void reportRunDirectoryInUse(int& argc, char** argv, const std::string& runDirectory,
                             const RunLockRefused& refused) {
    std::fprintf(stderr, "%s: %s\n", build::kProgramName,
                 runDirectoryInUse(runDirectory, refused).c_str());
    // Started from a menu nobody reads stderr: say it in a box when there is a display.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        QApplication application(argc, argv);
        const InterfaceLanguage language;
        const QString directory = QFile::decodeName(QByteArray::fromStdString(runDirectory));
        const QString holder = holderText(refused.holder);
        const QString text =
            refused.error != 0
                ? QCoreApplication::translate("Launch", "运行目录无法加锁：%1\n%2")
                      .arg(directory, QString::fromLocal8Bit(std::strerror(refused.error)))
            : refused.holderPid > 0
                ? QCoreApplication::translate("Launch", "运行目录已被%1使用（进程 %2）：\n%3")
                      .arg(holder, QString::number(refused.holderPid), directory)
                : QCoreApplication::translate("Launch", "运行目录已被%1使用：\n%2")
                      .arg(holder, directory);
        showMessageBox(text.toStdString(),
                       QCoreApplication::translate("Launch", "错误").toStdString());
    }
}

RunDirectorySources systemSources(const QString& explicitDirectory) {
    return {files::executableDirectory(), build::kInstalledBinaryDirectory,
            pathBytes(explicitDirectory), environmentVariable, isWritableDirectory};
}

// `sorvane export`: the run directory is chosen as for the window but must already hold
// samples_new, so nothing is created.
int exportFromCommandLine(const ExportOptions& options) {
    const RunDirectory run = chooseRunDirectory(systemSources(options.runDirectory));
    if (!run.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", build::kProgramName, run.error.c_str());
        return kRunDirectoryExitCode;
    }
    const std::string lastFolder =
        options.check && options.folder.isEmpty() ? lastLoadedFolder() : std::string();
    return runExport(options, run.path, lastFolder, std::cout, std::cerr);
}

// `sorvane suggest`: the run directory is chosen here, and made by runSuggest only once FOLDER
// and the engine are known to be there.
int suggestFromCommandLine(const SuggestOptions& options) {
    const RunDirectory run = chooseRunDirectory(systemSources(options.runDirectory));
    if (!run.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", build::kProgramName, run.error.c_str());
        return kRunDirectoryExitCode;
    }
    std::string engineProblem;
    const auto advisor = assist::loadAdvisor(&engineProblem);
    return runSuggest(
        {pathBytes(options.folder), run.path, options.acceptSure, std::move(engineProblem)},
        advisor.get(), std::cout, std::cerr);
}

}  // namespace

int launchFromCommandLine(int argc, char** argv) {
    // Static settings, valid before the application object exists.
    QCoreApplication::setApplicationName(QString::fromUtf8(build::kProgramName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(build::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build::kApplicationId));

    // Taken as bytes, as the arguments are: QDir::currentPath() would lose any that are not UTF-8.
    std::error_code noCurrent;
    const std::string current = std::filesystem::current_path(noCurrent).string();
    const ParsedCommandLine parsed =
        parseCommandLine(argumentList(argc, argv), argumentText(current));
    print(stdout, parsed.standardOutput);
    print(stderr, parsed.standardError);
    if (parsed.exportOptions) {
        return exportFromCommandLine(*parsed.exportOptions);
    }
    if (parsed.suggestOptions) {
        return suggestFromCommandLine(*parsed.suggestOptions);
    }
    if (!parsed.launch) {
        return parsed.exitCode;
    }
    const RunDirectory run = prepareRunDirectory(systemSources(parsed.launch->runDirectory));
    if (!run.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", build::kProgramName, run.error.c_str());
        return kRunDirectoryExitCode;
    }
    // Qt sees the program name only: the command line is ours, and a FOLDER after "--" that
    // looks like one of Qt's options must not change the application.
    int qtArgumentCount = 1;
    // Two windows on one run directory would write the same pictures under different labels
    // and overwrite each other's resume point: the second one stops here, writing nothing.
    auto lock = RunLock::acquire(run.path, RunLockHolder::Window);
    if (const auto* refused = std::get_if<RunLockRefused>(&lock)) {
        reportRunDirectoryInUse(qtArgumentCount, argv, run.path, *refused);
        return kRunDirectoryExitCode;
    }
    // Before any thread starts: the engine's libraries read their thread settings as they load.
    std::string reason;
    const auto advisor = assist::loadAdvisor(&reason);
    return runApplication(qtArgumentCount, argv,
                          {run.path, pathBytes(parsed.launch->folder), advisor.get()});
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {48, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png")
                         .arg(size)
                         .arg(QString::fromUtf8(build::kApplicationId)));
    }
    return icon;
}

void loadAtStart(MainWindow& window, const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    QTimer::singleShot(0, &window, [&window, folder] { window.loadFolder(folder); });
}

}  // namespace sorvane
