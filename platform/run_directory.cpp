#include "platform/run_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/locations.h"

namespace sorvane {
namespace {

constexpr const char* kFolderName = "sorvane";

bool isAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The base directory for user data files, as the XDG base directory rules define it; empty
// when neither variable gives an absolute path.
std::string dataHome(const RunDirectorySources& sources) {
    const std::string xdg = withoutTrailingSlashes(sources.environment("XDG_DATA_HOME"));
    if (isAbsolute(xdg)) {
        return xdg;
    }
    const std::string home = withoutTrailingSlashes(sources.environment("HOME"));
    if (!isAbsolute(home)) {
        return {};
    }
    return (home == "/" ? "" : home) + "/.local/share";
}

bool usesExecutableDirectory(const RunDirectorySources& sources) {
    const std::string folder = withoutTrailingSlashes(sources.executableDirectory);
    return isAbsolute(folder) && folder != withoutTrailingSlashes(sources.installedDirectory) &&
           sources.isWritable(folder);
}

}  // namespace

RunDirectory chooseRunDirectory(const RunDirectorySources& sources) {
    if (!sources.explicitDirectory.empty()) {
        return {withoutTrailingSlashes(sources.explicitDirectory), {}};
    }
    if (usesExecutableDirectory(sources)) {
        return {withoutTrailingSlashes(sources.executableDirectory), {}};
    }
    const std::string base = dataHome(sources);
    if (base.empty()) {
        return {{}, "no folder for user data: neither XDG_DATA_HOME nor HOME is an absolute path"};
    }
    return {base + "/" + kFolderName, {}};
}

RunDirectory prepareRunDirectory(const RunDirectorySources& sources) {
    RunDirectory chosen = chooseRunDirectory(sources);
    if (!chosen.error.empty()) {
        return chosen;
    }
    std::error_code error;
    std::filesystem::create_directories(chosen.path, error);
    if (error) {  // also when a file of that name is in the way
        return {chosen.path, "cannot create " + chosen.path + ": " + error.message()};
    }
    if (!sources.isWritable(chosen.path)) {
        return {chosen.path, "cannot write into " + chosen.path};
    }
    return chosen;
}

std::size_t removeDeadWritersTemporaries(const std::string& runDirectory) {
    std::size_t removed = files::removeStaleTemporaries(runDirectory);
    for (const std::string& folder : runDirectoryOwnFolders(runDirectory)) {
        removed += files::removeStaleTemporaries(folder);
    }
    // Each set keeps its model in a folder of its own below model/.
    const std::string models = modelFolder(runDirectory);
    for (const std::string& name : files::listNames(models)) {
        if (const std::string folder = models + "/" + name; files::isDirectory(folder)) {
            removed += files::removeStaleTemporaries(folder);
        }
    }
    return removed;
}

std::string environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

bool isWritableDirectory(const std::string& path) {
    // The effective ids decide what the process may create; W_OK also fails on a read-only mount.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace sorvane
