#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

#include "app/build_info.h"

namespace sorvane {
namespace {

constexpr const char* kDescription =
    "Corrects the letter case of labels in OCR and captcha training samples.\n"
    "\n"
    "FOLDER is put into the sample path box and loaded at start. Samples, samples_new and\n"
    "breakpoint.txt live in the run directory: the executable's folder when it is writable\n"
    "and not where the tool is installed, otherwise $XDG_DATA_HOME/sorvane\n"
    "(~/.local/share/sorvane).";

// The help text without the executable path that the parser would put into it, so it reads
// the same however the tool was started.
QString usageText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    if (text.startsWith(usage) && options > 0) {
        text.replace(usage.size(), options - usage.size(), QString::fromUtf8(build::kProgramName));
    }
    return text;
}

ParsedCommandLine usageError(const QCommandLineParser& parser, const QString& message) {
    ParsedCommandLine parsed;
    parsed.exitCode = kUsageExitCode;
    parsed.standardError =
        QString::fromUtf8(build::kProgramName) + QStringLiteral(": ") + message + u'\n';
    parsed.standardError += usageText(parser);
    return parsed;
}

QString absolutePath(const QString& workingDirectory, const QString& path) {
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& workingDirectory) {
    QCommandLineParser parser;
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    // Our own help and version options: the stock ones also offer --help-all, which lists Qt's
    // options, and those are not accepted here.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    const QCommandLineOption runDirectory(
        QStringLiteral("run-dir"),
        QStringLiteral("Keeps samples, samples_new and breakpoint.txt in DIR (created if "
                       "missing)."),
        QStringLiteral("DIR"));
    parser.addOptions({help, version, runDirectory});
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("The sample folder to load at start."),
                                 QStringLiteral("[FOLDER]"));

    if (!parser.parse(arguments)) {
        return usageError(parser, parser.errorText());
    }
    if (parser.isSet(help)) {
        return {std::nullopt, 0, usageText(parser), {}};
    }
    if (parser.isSet(version)) {
        return {std::nullopt,
                0,
                QString::fromUtf8(build::kProgramName) + u' ' + QString::fromUtf8(build::kVersion) +
                    u'\n',
                {}};
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        return usageError(parser, QStringLiteral("only one FOLDER may be given."));
    }
    LaunchOptions launch;
    if (!folders.isEmpty()) {
        if (folders.front().isEmpty()) {
            return usageError(parser, QStringLiteral("FOLDER is empty."));
        }
        launch.folder = absolutePath(workingDirectory, folders.front());
    }
    if (parser.isSet(runDirectory)) {
        // With a repeated option the last one counts, as in most tools.
        const QString directory = parser.values(runDirectory).constLast();
        if (directory.isEmpty()) {
            return usageError(parser, QStringLiteral("--run-dir needs a folder."));
        }
        launch.runDirectory = absolutePath(workingDirectory, directory);
    }
    return {launch, 0, {}, {}};
}

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

}  // namespace sorvane
