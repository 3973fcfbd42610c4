// The command line, `sorvane [--run-dir DIR] [FOLDER]`, `sorvane export [--run-dir DIR]
// [--format tsv|jsonl|csv] [--out FILE] [--check] [FOLDER]` and `sorvane suggest [--run-dir DIR]
// [--accept-sure] FOLDER`. Parsed before any application object
// exists, so --help, --version, usage errors and the export need no display.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

#include "output/label_export.h"

namespace sorvane {

inline constexpr int kUsageExitCode = 2;

// What the tool starts with.
struct LaunchOptions {
    QString folder;        // absolute; empty: nothing is loaded at start
    QString runDirectory;  // absolute; empty: the usual choice of run directory
};

// What `sorvane export` is to do, with the window's run directory but without a window.
struct ExportOptions {
    QString runDirectory;  // absolute; empty: the usual choice of run directory
    // --format, else the one the extension of --out names, else tsv.
    ExportFormat format = ExportFormat::Tsv;
    QString labelFile;   // absolute; empty: labels.<format> in the run directory
    bool check = false;  // report on samples_new instead of writing
    QString folder;      // absolute; the sources --check compares; empty: the last loaded folder
};

// What `sorvane suggest` is to do: learn from FOLDER and the run directory's outputs, then print
// the engine's proposals or save the sure ones.
struct SuggestOptions {
    QString runDirectory;  // absolute; empty: the usual choice of run directory
    QString folder;        // absolute
    bool acceptSure = false;
};

// The outcome of a parse: options to start the window with, or an export or suggestions to run,
// or texts to print and an exit status.
struct ParsedCommandLine {
    std::optional<LaunchOptions> launch;
    std::optional<ExportOptions> exportOptions;
    std::optional<SuggestOptions> suggestOptions;
    int exitCode = 0;  // meaningful only without `launch` and `exportOptions`
    QString standardOutput;
    QString standardError;
};

// `arguments` begins with the program as started; relative paths are taken from
// `workingDirectory`. Touches neither the file system nor any global state.
ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& workingDirectory);

// An argument of main() (or the working directory) as text, without losing a byte: bytes that
// are not UTF-8 become the lone surrogates U+DC80 ... U+DCFF, which a file name never holds.
QString argumentText(std::string_view bytes);
// A path of the parsed options as the bytes the file system names it: argumentText undone.
std::string pathBytes(const QString& text);

// The arguments of main() as text, each by argumentText.
QStringList argumentList(int argc, char** argv);

}  // namespace sorvane
