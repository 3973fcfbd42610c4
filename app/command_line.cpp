/*
 * Turns the program's arguments into a ParsedCommandLine: options to start the window or run a
 * subcommand, or else text to print and an exit status. The first argument picks the window,
 * export or suggest; each path builds a Command, adds its own options, calls parse() and only then
 * reads values. A step that ends the run early returns a filled optional, which the caller passes
 * straight up, so an empty one means "go on". Bytes from main() become text through argumentText
 * before parsing, and pathBytes turns parsed paths back into bytes for the file system.
 */
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <optional>

#include "app/build_info.h"
#include "platform/characters.h"

namespace sorvane {
namespace {

// The parser puts this text between the usage line and the list of options. Usage errors repeat it
// as well, because usage_ holds the whole help and not just its first line.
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
    "right, each escaped as in the tsv export. With --accept-sure it saves the samples whose\n"
    "every letter is sure instead. A sample it cannot advise (a picture it cannot read, a label\n"
    "it does not advise) gets a line on stderr, and a count at the end. samples_new and model\n"
    "of the run directory are never taken for samples. Exit status 0, or 1 with a one-line\n"
    "reason.";

// Both compared with the first argument and put into the usage line, so the word that is accepted
// and the word that the help shows cannot drift apart.
constexpr const char* kSuggestCommand = "suggest";

constexpr const char* kExportDescription =
    "Writes a label file for the corrected samples in samples_new of the run directory (chosen\n"
    "as for the window, but never created): tsv lines \"<path>\\t<label>\", jsonl lines\n"
    "{\"file_name\": ..., \"text\": ..., \"accepted\": ...}, or csv under a\n"
    "\"file_name,text,accepted\" header; without --format, the extension of --out chooses one\n"
    "of them. \"accepted\" is true for a sure proposal saved unseen (accept-sure). Paths are\n"
    "relative to the label file's folder. A label that is not UTF-8 is left out with a warning.\n"
    "\n"
    "--check writes nothing: it reports names in samples_new that are not outputs, pictures\n"
    "saved under two or more names, labels that are not UTF-8, and the files of FOLDER (by\n"
    "default the folder loaded last in the window) that have no output yet, and counts the\n"
    "outputs accepted unseen. Exit status 0 when it found nothing, 1 when it found problems.";

constexpr const char* kExportCommand = "export";

// A byte that is not part of UTF-8 stands in a text as the lone surrogate U+DC00 + byte, which no
// UTF-8 decodes to, so the path's bytes come back exactly.
constexpr char16_t kEscapedByte = 0xDC00;

// The help text without the executable path that the parser would put into it, so it reads
// the same however the tool was started.
QString usageText(const QCommandLineParser& parser, const QString& command) {
    // helpText() begins with "Usage: ", then the executable, then " [options]". For "Usage:
    // /opt/bin/tool [options]" the executable starts at 7 and " [options]" is found at 20, so 13
    // characters from 7 on are replaced by the command. If the text does not have this shape it is
    // returned as it came.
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

// Leaves exitCode at its default of 0 and sets none of the options, which tells the caller that
// there is nothing to run, only text to print.
ParsedCommandLine printed(const QString& standardOutput) {
    ParsedCommandLine parsed;
    parsed.standardOutput = standardOutput;
    return parsed;
}

// What the window and every command share: the parser set up alike, --help, --run-dir, FOLDER
// as a positional argument, paths made absolute, and usage errors. Each adds its own options.
class Command {
public:
    // The words that differ between the window and the commands. They go into the help only and
    // change nothing in how the arguments are parsed.
    struct Texts {
        const char* description;
        QString runDirectory;  // what --run-dir does for this command
        QString folder;        // what FOLDER is
        QString folderSyntax;  // "FOLDER" or "[FOLDER]"
    };

    Command(const QString& name, const Texts& texts, const QString& workingDirectory)
        : name_(name),
          workingDirectory_(workingDirectory),
          help_({QStringLiteral("h"), QStringLiteral("help")},
                QStringLiteral("Displays this help and exits.")),
          runDirectory_(QStringLiteral("run-dir"), texts.runDirectory, QStringLiteral("DIR")) {
        // "-platform" is one unknown option, not eight unknown letters.
        parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser_.setApplicationDescription(QString::fromUtf8(texts.description));
        // Our own help option: the stock one also offers --help-all, which lists Qt's options,
        // and those are not accepted here.
        parser_.addOption(help_);
        // help_ and runDirectory_ are kept as members because parse() asks for them again after
        // parsing; the parser finds an option by its names.
        parser_.addOption(runDirectory_);
        // Kept for parse(), which declares FOLDER to the parser just before it builds the help.
        folderHelp_ = texts.folder;
        folderSyntax_ = texts.folderSyntax;
    }

    // The command's own options, before parse().
    void addOption(const QCommandLineOption& option) { parser_.addOption(option); }

    // Parses `arguments` (the program first). Nothing when the command is to run; else what to
    // print and the exit status: its help, or a usage error.
    std::optional<ParsedCommandLine> parse(const QStringList& arguments) {
        // Declared here and not in the constructor; parse() is meant to run once for each Command,
        // as a second call would list FOLDER twice in the help.
        parser_.addPositionalArgument(QStringLiteral("FOLDER"), folderHelp_, folderSyntax_);
        // Built before parsing, since the very first usage error already needs it, and after every
        // addOption(), since the help lists only the options known by now. An option added later
        // would be missing from it.
        usage_ = usageText(parser_, name_);
        // Fails on an unknown option or on an option that lacks its value. This comes before the
        // test for --help, so "--help --nonsense" is a usage error and not a help text.
        if (!parser_.parse(arguments)) {
            return usageError(parser_.errorText());
        }
        // Tested before the values are looked at, so --help still prints the help next to an empty
        // --run-dir or two folders.
        if (parser_.isSet(help_)) {
            return printed(usage_);
        }
        if (!parser_.isSet(runDirectory_)) {
            return std::nullopt;
        }
        // The option is set and takes a value, so the list that lastValue() reads has at least one
        // entry.
        const QString directory = lastValue(runDirectory_);
        // An empty value, such as an unset shell variable in quotes gives, must stop here:
        // absolutePath() would turn it into the working directory, and the run would use a folder
        // nobody named.
        if (directory.isEmpty()) {
            return usageError(QStringLiteral("--run-dir needs a folder."));
        }
        runDirectoryPath_ = absolutePath(directory);
        return std::nullopt;
    }

    // --run-dir made absolute; empty when it is not given.
    const QString& runDirectory() const { return runDirectoryPath_; }
    // FOLDER made absolute; empty when none is given. An error when more than one, or an empty
    // one, is.
    std::optional<ParsedCommandLine> folder(QString& into) const {
        // Holds what is left after the options, so it is filled only once parse() has run.
        const QStringList folders = parser_.positionalArguments();
        if (folders.size() > 1) {
            return usageError(QStringLiteral("only one FOLDER may be given."));
        }
        if (!folders.isEmpty()) {
            // Refused for the same reason as an empty --run-dir. It also keeps an empty `into`
            // unambiguous: it means that no FOLDER was given.
            if (folders.front().isEmpty()) {
                return usageError(QStringLiteral("FOLDER is empty."));
            }
            into = absolutePath(folders.front());
        }
        // Also reached without a FOLDER; `into` then keeps the value it came with, an empty string
        // for the callers here.
        return std::nullopt;
    }

    bool isSet(const QCommandLineOption& option) const { return parser_.isSet(option); }
    // The last value of a repeated option counts, as in most tools.
    QString lastValue(const QCommandLineOption& option) const {
        // constLast() needs a list that is not empty, so call this only for an option that isSet()
        // confirms. "--format tsv --format csv" gives "csv".
        return parser_.values(option).constLast();
    }
    QString absolutePath(const QString& path) const {
        // Works on the text alone: with the working directory /home/u/work, "../set/" becomes
        // /home/u/work/../set/ and then /home/u/set. The path need not exist and symbolic links
        // are not resolved. A path that is already absolute is only cleaned.
        return QDir::cleanPath(QDir(workingDirectory_).absoluteFilePath(path));
    }

    // Needs usage_, so it is of use only once parse() has begun. The message is prefixed with the
    // bare program name even for a subcommand; the usage line below it shows which command was
    // meant.
    ParsedCommandLine usageError(const QString& message) const {
        ParsedCommandLine parsed;
        parsed.exitCode = kUsageExitCode;
        parsed.standardError = programName() + QStringLiteral(": ") + message + u'\n' + usage_;
        return parsed;
    }

private:
    QString name_;
    QString workingDirectory_;
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption runDirectory_;
    QString folderHelp_;
    QString folderSyntax_;
    QString usage_;
    QString runDirectoryPath_;
};

// Gives the words that take the place of the executable path in the usage line, so a subcommand's
// help shows it as it is typed.
QString commandName(const char* command) {
    return programName() + u' ' + QString::fromUtf8(command);
}

// The label file of --out, and the format its extension names when --format is not given (as
// the window's file dialog picks it).
std::optional<ParsedCommandLine> labelFile(const Command& command, const QCommandLineOption& out,
                                           bool formatGiven, ExportOptions& options) {
    // Without --out the label file stays empty and the format stays as it was, which leaves the
    // choice of a default file to whoever runs the export.
    if (!command.isSet(out)) {
        return std::nullopt;
    }
    const QString file = command.lastValue(out);
    // absolutePath() would make the working directory of an empty name, and the export would then
    // aim at a folder.
    if (file.isEmpty()) {
        return command.usageError(QStringLiteral("--out needs a file."));
    }
    // Cleaned, "labels/" would name a file "labels".
    if (file.endsWith(u'/')) {
        return command.usageError(QStringLiteral("--out names a folder; give a file name."));
    }
    options.labelFile = command.absolutePath(file);
    if (!formatGiven) {
        // The suffix is the part after the last dot: "out/labels.jsonl" gives "jsonl". One that
        // names no format is no error and leaves the default, tsv. With "--format csv --out
        // labels.jsonl" this is skipped and the file is written as csv.
        const QString suffix = QFileInfo(options.labelFile).suffix();
        if (const auto named = exportFormatFromName(suffix.toStdString())) {
            options.format = *named;
        }
    }
    return std::nullopt;
}

ParsedCommandLine parseExport(QStringList arguments, const QString& workingDirectory) {
    // The list is this function's own copy. Left in, the command's name would count as a
    // positional argument, and "export DIR" would be refused for having two folders.
    arguments.removeAt(1);  // the command's name
    Command command(
        commandName(kExportCommand),
        {kExportDescription,
         QStringLiteral("Exports samples_new of the run directory DIR (not created)."),
         QStringLiteral("The sample folder --check compares with (default: the last loaded)."),
         QStringLiteral("[FOLDER]")},
        workingDirectory);
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("tsv (the default), jsonl or csv; without it, the extension of --out "
                       "decides when it names one."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption out(
        QStringLiteral("out"),
        QStringLiteral("Writes FILE (replaced atomically); default labels.<FORMAT> in the run "
                       "directory."),
        QStringLiteral("FILE"));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Reports problems instead of writing."));
    command.addOption(format);
    command.addOption(out);
    command.addOption(check);
    // From here on the values may be read; before parse() the parser knows none of them.
    if (auto done = command.parse(arguments)) {
        return *done;
    }
    ExportOptions options;
    options.check = command.isSet(check);
    options.runDirectory = command.runDirectory();
    if (command.isSet(format)) {
        // An unknown format is refused here, unlike an unknown extension of --out, because the
        // user asked for it by name.
        const std::optional<ExportFormat> named =
            exportFormatFromName(command.lastValue(format).toStdString());
        if (!named) {
            return command.usageError(QStringLiteral("--format is tsv, jsonl or csv."));
        }
        options.format = *named;
    }
    // Comes after --format has been read, since both write options.format and the extension may
    // decide only when --format is absent.
    if (auto refused = labelFile(command, out, command.isSet(format), options)) {
        return *refused;
    }
    if (auto refused = command.folder(options.folder)) {
        return *refused;
    }
    // An export without --check takes everything from the run directory, so a FOLDER would have no
    // effect. It is refused rather than silently ignored.
    if (!options.folder.isEmpty() && !options.check) {
        return command.usageError(QStringLiteral("FOLDER is read by --check only."));
    }
    ParsedCommandLine parsed;
    parsed.exportOptions = options;
    return parsed;
}

ParsedCommandLine parseSuggest(QStringList arguments, const QString& workingDirectory) {
    arguments.removeAt(1);  // the command's name
    Command command(
        commandName(kSuggestCommand),
        {kSuggestDescription,
         QStringLiteral("Learns from and saves into samples_new of the run directory DIR."),
         QStringLiteral("The sample folder."), QStringLiteral("FOLDER")},
        workingDirectory);
    const QCommandLineOption acceptSure(
        QStringLiteral("accept-sure"),
        QStringLiteral("Saves the samples whose every letter is sure instead of printing."));
    command.addOption(acceptSure);
    if (auto done = command.parse(arguments)) {
        return *done;
    }
    SuggestOptions options;
    options.acceptSure = command.isSet(acceptSure);
    options.runDirectory = command.runDirectory();
    if (auto refused = command.folder(options.folder)) {
        return *refused;
    }
    // The parser does not enforce positional arguments: the syntax "FOLDER" without brackets only
    // shows in the help, so a missing one has to be caught here.
    if (options.folder.isEmpty()) {
        return command.usageError(QStringLiteral("one FOLDER must be given."));
    }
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
    Command command(
        programName(),
        {kDescription,
         QStringLiteral("Keeps samples, samples_new and breakpoint.txt in DIR "
                        "(created if missing)."),
         QStringLiteral("The sample folder to load at start."), QStringLiteral("[FOLDER]")},
        workingDirectory);
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    command.addOption(version);
    if (auto done = command.parse(arguments)) {
        return *done;
    }
    // Comes before the folders are examined, so "--version a b" still prints the version. An
    // option the parser does not know has already ended the run in parse().
    if (command.isSet(version)) {
        return printed(programName() + u' ' + QString::fromUtf8(build::kVersion) + u'\n');
    }
    LaunchOptions launch;
    if (auto refused = command.folder(launch.folder)) {
        return *refused;
    }
    launch.runDirectory = command.runDirectory();
    ParsedCommandLine parsed;
    parsed.launch = launch;
    return parsed;
}

// Walks the bytes one sequence at a time: valid UTF-8 is decoded, and any other byte is escaped by
// itself. The bytes 61 FF become "a" and U+DCFF, since 0xDC00 + 0xFF is 0xDCFF.
QString argumentText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // The length the lead byte promises, or 0 when it cannot start a sequence: 0x80 to 0xBF
        // are continuation bytes, 0xC0 and 0xC1 would be overlong forms, and those from 0xF5 on
        // lie beyond U+10FFFF.
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        // substr() stops at the end of the text, so a sequence that is cut off comes out shorter
        // than `length` and fails the size test below. A lone C3 at the end is thus escaped as
        // U+DCC3.
        const std::string_view sequence = bytes.substr(at, length);
        if (length != 0 && sequence.size() == length && isValidUtf8(sequence)) {
            text += QString::fromUtf8(sequence.data(), static_cast<qsizetype>(length));
            at += length;
        } else {
            text += QChar(static_cast<char16_t>(kEscapedByte + lead));
            // Only one byte is passed over, so the next one gets its own chance: C3 41 becomes
            // U+DCC3 followed by a plain "A".
            ++at;
        }
    }
    return text;
}

std::string pathBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Pairs must be taken first, because the low half of a real character can look like an
        // escaped byte: U+1F480 is D83D DC80, and DC80 alone would be written as the byte 80.
        // Taken together, the two units give the character's four UTF-8 bytes.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += text.mid(i, 2).toStdString();
            ++i;
        } else if (unit >= kEscapedByte + 0x80 && unit <= kEscapedByte + 0xFF) {
            // Subtracting the offset gives the byte back, so U+DCFF becomes FF. The range starts
            // at 0x80 because bytes below that are ASCII and need no escape.
            bytes += static_cast<char>(unit - kEscapedByte);
        } else {
            bytes += QString(QChar(unit)).toStdString();
        }
    }
    return bytes;
}

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        // argv[i] is read up to its terminating zero. The program's own name stays at index 0,
        // where parseCommandLine and the parser expect it.
        arguments.append(argumentText(argv[i]));
    }
    return arguments;
}

}  // namespace sorvane
