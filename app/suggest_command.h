// `sorvane suggest`: the engine's proposals for a folder, without a window, from the same engine
// and the same model the window uses.
#pragma once

#include <ostream>
#include <string>

#include "assist/advisor.h"
#include "platform/run_lock.h"

namespace sorvane {

struct SuggestRequest {
    std::string folder;         // the samples, as the file system names it
    std::string runDirectory;   // its samples_new and model folder are used; made when missing
    bool acceptSure = false;    // save the sure proposals instead of printing them
    std::string engineProblem;  // why there is no engine, when there is none
};

// Learns (progress on `err`), then prints "<path>\t<label as named>\t<proposed>\t<probability>"
// for each sample without an output, its fields escaped as the TSV export escapes them, or saves
// the sure ones. Each sample it cannot advise gets a line on `err`, and a count at the end.
// FOLDER and the engine are checked before the run directory is made. 0, or 1 after a one-line
// reason on `err`. `advisor` may be nullptr: there is no engine, for `engineProblem`.
int runSuggest(const SuggestRequest& request, assist::Advisor* advisor, std::ostream& out,
               std::ostream& err);

// The one-line reason the run directory cannot be had, when its lock was refused: "<dir> is in
// use by process 12 (a window of this tool)".
std::string runDirectoryInUse(const std::string& runDirectory, const RunLockRefused& refused);

}  // namespace sorvane
