// The command line, `sorvane [--run-dir DIR] [FOLDER]`. Parsed before any application object
// exists, so --help, --version and usage errors need no display.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace sorvane {

inline constexpr int kUsageExitCode = 2;

// What the tool starts with.
struct LaunchOptions {
    QString folder;        // absolute; empty: nothing is loaded at start
    QString runDirectory;  // absolute; empty: the usual choice of run directory
};

// The outcome of a parse: either options to start with, or texts to print and an exit status.
struct ParsedCommandLine {
    std::optional<LaunchOptions> launch;
    int exitCode = 0;  // meaningful only without `launch`
    QString standardOutput;
    QString standardError;
};

// `arguments` begins with the program as started; relative paths are taken from
// `workingDirectory`. Touches neither the file system nor any global state.
ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& workingDirectory);

// The arguments of main() as text.
QStringList argumentList(int argc, char** argv);

}  // namespace sorvane
