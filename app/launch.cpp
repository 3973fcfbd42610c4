#include "app/launch.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "app/build_info.h"
#include "app/command_line.h"
#include "app/export_command.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/run_directory.h"

namespace sorvane {
namespace {

void print(std::FILE* stream, const QString& text) {
    if (!text.isEmpty()) {
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    }
}

RunDirectorySources systemSources(const QString& explicitDirectory) {
    return {files::executableDirectory(), build::kInstalledBinaryDirectory,
            explicitDirectory.toStdString(), environmentVariable, isWritableDirectory};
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

}  // namespace

int launchFromCommandLine(int argc, char** argv) {
    // Static settings, valid before the application object exists.
    QCoreApplication::setApplicationName(QString::fromUtf8(build::kProgramName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(build::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build::kApplicationId));

    const ParsedCommandLine parsed =
        parseCommandLine(argumentList(argc, argv), QDir::currentPath());
    print(stdout, parsed.standardOutput);
    print(stderr, parsed.standardError);
    if (parsed.exportOptions) {
        return exportFromCommandLine(*parsed.exportOptions);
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
    return runApplication(qtArgumentCount, argv, {run.path, parsed.launch->folder.toStdString()});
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
    QTimer::singleShot(
        0, &window, [&window, text = QString::fromStdString(folder)] { window.loadFolder(text); });
}

}  // namespace sorvane
