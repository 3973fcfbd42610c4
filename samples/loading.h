// Walking a sample folder into a sample set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "samples/folder_scan.h"
#include "samples/working_state.h"

namespace sorvane {

// Asked as the walk goes (see WalkPacing) with the number of samples found so far; false stops
// the walk.
using KeepWalking = std::function<bool(std::int64_t found)>;

// What a walk could not see: folders below the walked one that could not be listed.
struct WalkReport {
    std::int64_t unreadableFolders = 0;
    std::string firstUnreadable;  // its path, ending in "/"
    int firstError = 0;           // the errno of that one
};

// Every file below `folder`, folder by folder in natural order, files before subfolders, built
// into a set of its own. Nothing when `keepWalking` stopped the walk: a stopped walk leaves no
// half list anywhere. Folders that cannot be listed are left out and counted in `report`.
// Subfolders and files that are one of `skipped` are left out too: the run directory's own
// (runDirectoryOwnPaths) hold the tool's outputs and state, never samples.
std::optional<SampleSet> walkSamples(const std::string& folder, const KeepWalking& keepWalking,
                                     const WalkPacing& pacing = {}, WalkReport* report = nullptr,
                                     const std::vector<std::string>& skipped = {});

}  // namespace sorvane
