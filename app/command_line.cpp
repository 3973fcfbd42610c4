#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

#include <optional>

#include "app/build_info.h"

namespace sorvane {
namespace {

constexpr const char* kDescription =
    "Corrects the letter case of labels in OCR and captcha training samples.\n"
    "\n"
    "FOLDER is put into the sample path box and loaded at start. Samples, samples_new and\n"
    "breakpoint.txt live in the run directory: the executable's folder when it is writable\n"
    "and not where the tool is installed, otherwise $XDG_DATA_HOME/sorvane\n"
    "(~/.local/share/sorvane).\n"
    "\n"
    "sorvane export [--run-dir DIR] [--format tsv|jsonl|csv] [--out FILE] [--check] [FOLDER]\n"
    "writes a label file for the samples in samples_new, without a window; see\n"
    "sorvane export --help.\n"
    "\n"
    "sorvane suggest [--run-dir DIR] [--accept-sure] FOLDER prints the suggestion engine's\n"
    "proposals for the samples of FOLDER without an output; see sorvane suggest --help.";

constexpr const char* kSuggestDescription =
    "Learns the letter case of FOLDER's labels from the samples saved in samples_new of the run\n"
    "directory (the model is kept in its model folder, shared with the window; progress goes to\n"
    "stderr), then prints one line for each sample without an output, tab-separated: its path,\n"
    "the label its name gives, the proposed label and the probability that the proposal is\n"
    "right. With --accept-sure it saves the samples whose every letter is sure instead.\n"
    "Exit status 0, or 1 with a one-line reason.";

constexpr const char* kSuggestCommand = "suggest";

constexpr const char* kExportDescription =
    "Writes a label file for the corrected samples in samples_new of the run directory (chosen\n"
    "as for the window, but never created): tsv lines \"<path>\\t<label>\", jsonl lines\n"
    "{\"filename\": ..., \"text\": ...}, or csv under a \"file_name,text\" header. Paths are\n"
    "relative to the label file's folder. A label that is not UTF-8 is left out with a warning.\n"
    "\n"
    "--check writes nothing: it reports names in samples_new that are not outputs, pictures\n"
    "saved under two or more names, labels that are not UTF-8, and the files of FOLDER (by\n"
    "default the folder loaded last in the window) that have no output yet. Exit status 0\n"
    "when it found nothing, 1 when it found problems.";

constexpr const char* kExportCommand = "export";

// The help text without the executable path that the parser would put into it, so it reads
// the same however the tool was started.
QString usageText(const QCommandLineParser& parser, const QString& command) {
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    if (text.startsWith(usage) && options > 0) {
        text.replace(usage.size(), options - usage.size(), command);
    }
    return text;
}

QString programName() {
    return QString::fromUtf8(build::kProgramName);
}

ParsedCommandLine usageError(const QString& usage, const QString& message) {
    ParsedCommandLine parsed;
    parsed.exitCode = kUsageExitCode;
    parsed.standardError = programName() + QStringLiteral(": ") + message + u'\n' + usage;
    return parsed;
}

ParsedCommandLine printed(const QString& standardOutput) {
    ParsedCommandLine parsed;
    parsed.standardOutput = standardOutput;
    return parsed;
}

QString absolutePath(const QString& workingDirectory, const QString& path) {
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
}

// Our own help option: the stock one also offers --help-all, which lists Qt's options, and
// those are not accepted here.
QCommandLineOption helpOption() {
    return {{QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Displays this help and exits.")};
}

// The last value of a repeated option counts, as in most tools.
QString lastValue(const QCommandLineParser& parser, const QCommandLineOption& option) {
    return parser.values(option).constLast();
}

// --run-dir made absolute: empty when it is not given, nothing when it is given empty.
std::optional<QString> runDirectoryValue(const QCommandLineParser& parser,
                                         const QCommandLineOption& option,
                                         const QString& workingDirectory) {
    if (!parser.isSet(option)) {
        return QString();
    }
    const QString directory = lastValue(parser, option);
    if (directory.isEmpty()) {
        return std::nullopt;
    }
    return absolutePath(workingDirectory, directory);
}

ParsedCommandLine parseExport(QStringList arguments, const QString& workingDirectory) {
    arguments.removeAt(1);  // the command's name
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kExportDescription));
    const QCommandLineOption help = helpOption();
    const QCommandLineOption runDirectory(
        QStringLiteral("run-dir"),
        QStringLiteral("Exports samples_new of the run directory DIR (not created)."),
        QStringLiteral("DIR"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("tsv (the default), jsonl or csv."),
                                    QStringLiteral("FORMAT"));
    const QCommandLineOption out(
        QStringLiteral("out"),
        QStringLiteral("Writes FILE (replaced atomically); default labels.<FORMAT> in the run "
                       "directory."),
        QStringLiteral("FILE"));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Reports problems instead of writing."));
    parser.addOptions({help, runDirectory, format, out, check});
    parser.addPositionalArgument(
        QStringLiteral("FOLDER"),
        QStringLiteral("The sample folder --check compares with (default: the last loaded)."),
        QStringLiteral("[FOLDER]"));
    const QString usage =
        usageText(parser, programName() + u' ' + QString::fromUtf8(kExportCommand));

    if (!parser.parse(arguments)) {
        return usageError(usage, parser.errorText());
    }
    if (parser.isSet(help)) {
        return printed(usage);
    }
    ExportOptions options;
    options.check = parser.isSet(check);
    const std::optional<QString> directory =
        runDirectoryValue(parser, runDirectory, workingDirectory);
    if (!directory) {
        return usageError(usage, QStringLiteral("--run-dir needs a folder."));
    }
    options.runDirectory = *directory;
    if (parser.isSet(format)) {
        const std::optional<ExportFormat> named =
            exportFormatFromName(lastValue(parser, format).toStdString());
        if (!named) {
            return usageError(usage, QStringLiteral("--format is tsv, jsonl or csv."));
        }
        options.format = *named;
    }
    if (parser.isSet(out)) {
        const QString file = lastValue(parser, out);
        if (file.isEmpty()) {
            return usageError(usage, QStringLiteral("--out needs a file."));
        }
        options.labelFile = absolutePath(workingDirectory, file);
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        return usageError(usage, QStringLiteral("only one FOLDER may be given."));
    }
    if (!folders.isEmpty()) {
        if (!options.check) {
            return usageError(usage, QStringLiteral("FOLDER is read by --check only."));
        }
        if (folders.front().isEmpty()) {
            return usageError(usage, QStringLiteral("FOLDER is empty."));
        }
        options.folder = absolutePath(workingDirectory, folders.front());
    }
    ParsedCommandLine parsed;
    parsed.exportOptions = options;
    return parsed;
}

ParsedCommandLine parseSuggest(QStringList arguments, const QString& workingDirectory) {
    arguments.removeAt(1);  // the command's name
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kSuggestDescription));
    const QCommandLineOption help = helpOption();
    const QCommandLineOption runDirectory(
        QStringLiteral("run-dir"),
        QStringLiteral("Learns from and saves into samples_new of the run directory DIR."),
        QStringLiteral("DIR"));
    const QCommandLineOption acceptSure(
        QStringLiteral("accept-sure"),
        QStringLiteral("Saves the samples whose every letter is sure instead of printing."));
    parser.addOptions({help, runDirectory, acceptSure});
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The sample folder."),
                                 QStringLiteral("FOLDER"));
    const QString usage =
        usageText(parser, programName() + u' ' + QString::fromUtf8(kSuggestCommand));
    if (!parser.parse(arguments)) {
        return usageError(usage, parser.errorText());
    }
    if (parser.isSet(help)) {
        return printed(usage);
    }
    SuggestOptions options;
    options.acceptSure = parser.isSet(acceptSure);
    const std::optional<QString> directory =
        runDirectoryValue(parser, runDirectory, workingDirectory);
    if (!directory) {
        return usageError(usage, QStringLiteral("--run-dir needs a folder."));
    }
    options.runDirectory = *directory;
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1 || folders.front().isEmpty()) {
        return usageError(usage, QStringLiteral("one FOLDER must be given."));
    }
    options.folder = absolutePath(workingDirectory, folders.front());
    ParsedCommandLine parsed;
    parsed.suggestOptions = options;
    return parsed;
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& workingDirectory) {
    // The subcommand is the first argument only: a folder named "export" loads as "./export".
    if (arguments.size() > 1 && arguments[1] == QString::fromUtf8(kExportCommand)) {
        return parseExport(arguments, workingDirectory);
    }
    if (arguments.size() > 1 && arguments[1] == QString::fromUtf8(kSuggestCommand)) {
        return parseSuggest(arguments, workingDirectory);
    }
    QCommandLineParser parser;
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption help = helpOption();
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
    const QString usage = usageText(parser, programName());

    if (!parser.parse(arguments)) {
        return usageError(usage, parser.errorText());
    }
    if (parser.isSet(help)) {
        return printed(usage);
    }
    if (parser.isSet(version)) {
        return printed(programName() + u' ' + QString::fromUtf8(build::kVersion) + u'\n');
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        return usageError(usage, QStringLiteral("only one FOLDER may be given."));
    }
    LaunchOptions launch;
    if (!folders.isEmpty()) {
        if (folders.front().isEmpty()) {
            return usageError(usage, QStringLiteral("FOLDER is empty."));
        }
        launch.folder = absolutePath(workingDirectory, folders.front());
    }
    const std::optional<QString> directory =
        runDirectoryValue(parser, runDirectory, workingDirectory);
    if (!directory) {
        return usageError(usage, QStringLiteral("--run-dir needs a folder."));
    }
    launch.runDirectory = *directory;
    ParsedCommandLine parsed;
    parsed.launch = launch;
    return parsed;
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
