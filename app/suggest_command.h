// `sorvane suggest`: the engine's proposals for a folder, without a window, from the same engine
// and the same model the window uses.
#pragma once

#include <ostream>
#include <string>

#include "assist/advisor.h"
#include "platform/run_lock.h"

namespace sorvane {

struct SuggestRequest {
    std::string folder;        // the samples, as the file system names it
    std::string runDirectory;  // its samples_new and model folder are used
    bool acceptSure = false;   // save the sure proposals instead of printing them
};

// Learns (progress on `err`), then prints "<path>\t<label as named>\t<proposed>\t<probability>"
// for each sample without an output, or saves the sure ones. 0, or 1 after a one-line reason
// on `err`. `advisor` may be nullptr: the engine is not installed.
int runSuggest(const SuggestRequest& request, assist::Advisor* advisor, std::ostream& out,
               std::ostream& err);

// The one-line reason the run directory cannot be had, when its lock was refused: "<dir> is in
// use by process 12 (a window of this tool)".
std::string runDirectoryInUse(const std::string& runDirectory, const RunLockRefused& refused);

}  // namespace sorvane
