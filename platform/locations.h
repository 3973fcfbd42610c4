// The names of the files and folders the tool keeps in its run directory; users and their scripts
// rely on them, so they are spelled here once.
#pragma once

#include <string>
#include <vector>

namespace sorvane {

inline constexpr const char* kSampleFolderName = "samples";
inline constexpr const char* kOutputFolderName = "samples_new";
inline constexpr const char* kResumeFileName = "breakpoint.txt";
// The outputs saved under the engine's sure proposals, unseen (output/accepted_outputs.h).
inline constexpr const char* kAcceptedFileName = "accepted.txt";
// The suggestion engine's model of the set, beside the outputs.
inline constexpr const char* kModelFolderName = "model";
// Locked by the one window that works in the run directory (platform/run_lock.h).
inline constexpr const char* kLockFileName = ".sorvane.lock";

// The folder a blank path box loads.
inline std::string defaultSampleFolder(const std::string& runDirectory) {
    return runDirectory + "/" + kSampleFolderName;
}
// Where corrected samples are written.
inline std::string outputFolder(const std::string& runDirectory) {
    return runDirectory + "/" + kOutputFolderName;
}
inline std::string modelFolder(const std::string& runDirectory) {
    return runDirectory + "/" + kModelFolderName;
}
inline std::string resumePointPath(const std::string& runDirectory) {
    return runDirectory + "/" + kResumeFileName;
}
inline std::string acceptedRecordPath(const std::string& runDirectory) {
    return runDirectory + "/" + kAcceptedFileName;
}
inline std::string lockFilePath(const std::string& runDirectory) {
    return runDirectory + "/" + kLockFileName;
}
// The folders the tool writes into its run directory.
inline std::vector<std::string> runDirectoryOwnFolders(const std::string& runDirectory) {
    return {outputFolder(runDirectory), modelFolder(runDirectory)};
}
// Those folders and the tool's files there: never samples, also when the run directory lies
// inside the folder walked.
inline std::vector<std::string> runDirectoryOwnPaths(const std::string& runDirectory) {
    std::vector<std::string> paths = runDirectoryOwnFolders(runDirectory);
    paths.push_back(resumePointPath(runDirectory));
    paths.push_back(acceptedRecordPath(runDirectory));
    paths.push_back(lockFilePath(runDirectory));
    return paths;
}

}  // namespace sorvane
