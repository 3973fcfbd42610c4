// Start-up and shut-down of the tool.
#pragma once

#include <string>

#include "assist/advisor.h"

namespace sorvane {

inline constexpr int kFatalExitCode = 255;  // -1 as the process's exit status

struct StartOptions {
    std::string runDirectory;  // absolute and existing; made the current directory
    std::string folder;        // as the file system names it; loaded at start unless empty
    assist::Advisor* advisor = nullptr;  // the suggestion engine, when installed
};

// Runs the tool: working state, main window, event loop. Returns 0 after a normal close; ends
// the process with kFatalExitCode when no window can be opened.
int runApplication(int argc, char** argv, const StartOptions& options);

// The text of the fatal error report, lines ending in CR LF.
const char* fatalReportText();

}  // namespace sorvane
