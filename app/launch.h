// From the command line to a running tool: the parse, the run directory, the desktop identity
// (application id and icon) and the folder loaded at start.
#pragma once

#include <QIcon>
#include <string>

namespace sorvane {

class MainWindow;

// Exit status when no run directory can be used; the reason goes to stderr.
inline constexpr int kRunDirectoryExitCode = 1;

// main(): parses the command line, prints help, version or a usage error, runs an export, or
// chooses and creates the run directory and runs the tool. Returns the process's exit status.
int launchFromCommandLine(int argc, char** argv);

// The tool's icon in the sizes it ships, from the application's resources.
QIcon applicationIcon();

// Loads `folder` (bytes, as the file system names it) into the window as soon as the event loop
// runs, so the window is on screen before a long walk or a message box. An empty folder loads
// nothing.
void loadAtStart(MainWindow& window, const std::string& folder);

}  // namespace sorvane
