// The run directory: the folder that holds samples/, samples_new/ and breakpoint.txt, and that
// start-up makes current.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace sorvane {

// Everything the choice depends on, passed in so that tests need not touch the real
// environment or rely on permissions (root may write anywhere).
struct RunDirectorySources {
    std::string executableDirectory;  // the running executable's folder; empty when unknown
    // The folder an installed copy lives in (the install prefix's bin/). It is never a run
    // directory, even for root, who can write there: an installed package keeps its files out
    // of /usr.
    std::string installedDirectory;
    std::string explicitDirectory;  // from --run-dir, absolute; empty when not given
    // The value of an environment variable; empty when it is unset.
    std::function<std::string(const std::string&)> environment;
    // True when the current user may create files in that existing folder.
    std::function<bool(const std::string&)> isWritable;
};

struct RunDirectory {
    std::string path;   // absolute, without a trailing "/" (except "/" itself)
    std::string error;  // why no usable run directory exists; empty on success
};

// Picks the folder: --run-dir if given; else the executable's folder when it is writable and
// not the installed one; else $XDG_DATA_HOME/sorvane ($HOME/.local/share/sorvane when
// XDG_DATA_HOME is unset, empty or relative). Reads nothing but `sources`.
RunDirectory chooseRunDirectory(const RunDirectorySources& sources);

// Picks the folder and creates it with its parents when missing. `error` says why when it
// cannot be created or is not writable.
RunDirectory prepareRunDirectory(const RunDirectorySources& sources);

// Removes the temporaries that writers which are gone left where the tool writes in
// `runDirectory`: the folder itself, samples_new, model and each set's folder in model
// (files::removeStaleTemporaries).
// Returns how many went.
std::size_t removeDeadWritersTemporaries(const std::string& runDirectory);

// The real environment's answers for RunDirectorySources.
std::string environmentVariable(const std::string& name);
bool isWritableDirectory(const std::string& path);

}  // namespace sorvane
