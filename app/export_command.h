// `sorvane export`: writes the label file, or with --check reports on samples_new, without any
// window or application object.
#pragma once

#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/command_line.h"

namespace sorvane {

// Exit status of a check that found problems, and of an export that failed.
inline constexpr int kExportFailedExitCode = 1;

// The folder the window loaded last: the first entry of its "recentFolders" setting; empty when
// there is none.
std::string lastLoadedFolder();

// The files below `folder`, walked as a load walks it (so without the folders the tool keeps in
// `runDirectory`), whose MD5 is none of `digests`.
std::vector<std::string> sourcesWithoutOutput(const std::string& folder,
                                              const std::unordered_set<std::string>& digests,
                                              const std::string& runDirectory);

// Runs the export or the check in `runDirectory` (absolute; chosen, never created here).
// `lastFolder` stands in for an empty `options.folder` in a check. The report and a success line
// go to `out`, warnings and the reason of a failure to `err`. Returns the exit status.
int runExport(const ExportOptions& options, const std::string& runDirectory,
              const std::string& lastFolder, std::ostream& out, std::ostream& err);

}  // namespace sorvane
