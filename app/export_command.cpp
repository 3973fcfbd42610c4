/*
 * Runs an export or a check of the saved outputs and returns the exit status. runExport either
 * writes the label file or hands over to runCheck, which gathers the findings about the run
 * directory, adds the sources that have no output yet and prints a list and a summary. Results go
 * to `out` and warnings and failures to `err`, so the report can be piped on its own. Warnings do
 * not change the exit status.
 */
#include "app/export_command.h"

#include <QStringList>
#include <cstring>
#include <filesystem>

#include "app/build_info.h"
#include "app/command_texts.h"
#include "app/recent_folders.h"
#include "output/digest.h"
#include "output/label_export.h"
#include "platform/characters.h"
#include "platform/files.h"
#include "platform/locations.h"
#include "samples/loading.h"

namespace sorvane {
namespace {

// What the check found besides samples_new itself.
struct SourceFindings {
    // Tells "looked and found none" from "did not look": when false, the summary leaves out the
    // count of missing outputs instead of claiming 0.
    bool looked = false;
    std::vector<std::string> withoutOutput;
};

// Writes the prefix and returns the stream, so that the caller can go on with the message in the
// same expression.
std::ostream& diagnostic(std::ostream& err) {
    return err << build::kProgramName << ": ";
}

std::string normalPath(const std::string& path) {
    // lexically_normal() keeps a trailing slash, so the loop below removes it: "/a/./b/" becomes
    // "/a/b/" and then "/a/b". The size test keeps the root "/" from becoming empty. Symbolic
    // links are not followed.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

void printFindings(const OutputCheck& check, const SourceFindings& sources, std::ostream& out) {
    for (const std::string& name : check.notOutputs) {
        out << "not an output: " << printableName(name) << '\n';
    }
    for (const std::vector<std::string>& names : check.sharedPictures) {
        out << "one picture under several names:";
        // A blank before the first name and a comma before the later ones: "one picture under
        // several names: a, b".
        const char* separator = " ";
        for (const std::string& name : names) {
            out << separator << printableName(name);
            separator = ", ";
        }
        out << '\n';
    }
    for (const std::string& name : check.notUtf8) {
        out << "label not UTF-8: " << printableName(name) << '\n';
    }
    for (const std::string& path : sources.withoutOutput) {
        out << "no output yet: " << printableName(path) << '\n';
    }
}

// The outputs the tool saved alone are no problem, but a person auditing the set wants their count.
void printSummary(const OutputCheck& check, const SourceFindings& sources, std::ostream& out) {
    // Sources that were not looked for add 0 here, as their list is then empty. runCheck forms the
    // same sum for its exit status, so a new kind of finding must go into both, or the text and
    // the status will disagree.
    const std::size_t problems = check.problems() + sources.withoutOutput.size();
    const std::string accepted =
        " (" + std::to_string(check.accepted) + " of them accepted unseen)";
    if (problems == 0) {
        out << "found no problems among " << check.outputs << " outputs" << accepted << '\n';
        return;
    }
    out << "found " << problems << " problems among " << check.outputs << " outputs" << accepted
        << ": not an output " << check.notOutputs.size() << ", one picture under several names "
        << check.sharedPictures.size() << ", label not UTF-8 " << check.notUtf8.size();
    if (sources.looked) {
        out << ", no output yet " << sources.withoutOutput.size();
    }
    out << '\n';
}

// An error of 0 means the record was read or there was nothing to report, and prints nothing.
// Otherwise the run goes on, and only the count or mark of outputs accepted unseen is affected.
void warnUnreadableRecord(int error, const std::string& runDirectory, std::ostream& err) {
    if (error != 0) {
        diagnostic(err) << acceptedRecordPath(runDirectory) << " cannot be read ("
                        << std::strerror(error)
                        << "): the outputs accepted unseen cannot be told apart\n";
    }
}

int runCheck(const ExportOptions& options, const std::string& runDirectory,
             const std::string& lastFolder, std::ostream& out, std::ostream& err) {
    const std::string givenFolder = pathBytes(options.folder);
    // A folder the user named must exist, and this is tested before the outputs are examined. A
    // remembered folder that is gone only gets a warning further down, and the rest of the check
    // still runs.
    if (!givenFolder.empty() && !files::isDirectory(givenFolder)) {
        diagnostic(err) << "no folder " << givenFolder << '\n';
        return kExportFailedExitCode;
    }
    // The same choice as in runExport, so the check is given the very file that an export with
    // these options would write.
    const std::string labelFile = options.labelFile.isEmpty()
                                      ? defaultLabelFile(runDirectory, options.format)
                                      : pathBytes(options.labelFile);
    const OutputCheck check = checkOutputs(runDirectory, labelFile);
    if (!check.ok()) {
        diagnostic(err) << englishText(check.problem) << '\n';
        return kExportFailedExitCode;
    }
    warnUnreadableRecord(check.acceptedRecordError, runDirectory, err);
    const std::string folder = givenFolder.empty() ? lastFolder : givenFolder;
    SourceFindings sources;
    if (folder.empty()) {
        diagnostic(err) << "no folder has been loaded yet, so sources without an output were not "
                           "looked for\n";
    } else if (!files::isDirectory(folder)) {
        diagnostic(err) << "the folder loaded last, " << folder
                        << ", is gone, so sources without an output were not looked for\n";
    } else {
        sources.looked = true;
        // Uses the digests that checkOutputs has just collected, so this has to come after it.
        sources.withoutOutput = sourcesWithoutOutput(folder, check.digests, runDirectory);
    }
    printFindings(check, sources, out);
    printSummary(check, sources, out);
    return check.problems() + sources.withoutOutput.size() == 0 ? 0 : kExportFailedExitCode;
}

}  // namespace

std::string lastLoadedFolder() {
    const std::vector<std::string> folders = readRecentFolders();
    // front() must not be called on an empty vector, hence the test.
    return folders.empty() ? std::string() : folders.front();
}

std::vector<std::string> sourcesWithoutOutput(const std::string& folder,
                                              const std::unordered_set<std::string>& digests,
                                              const std::string& runDirectory) {
    const std::optional<SampleSet> samples = walkSamples(
        normalPath(folder), [](std::int64_t) { return true; }, {}, nullptr,
        runDirectoryOwnPaths(runDirectory));
    std::vector<std::string> missing;
    // `samples` is tested first in the condition, so size() is never asked of an empty optional;
    // the result is then an empty list.
    for (std::size_t i = 0; samples && i < static_cast<std::size_t>(samples->size()); ++i) {
        std::string path = samples->path(i);
        // Sources are matched by content and not by name, so a renamed copy of a saved picture
        // counts as done. One file is held in memory at a time.
        const files::Bytes bytes = files::readWholeFile(path);
        if (!digests.contains(md5Hex(bytes))) {
            missing.push_back(std::move(path));
        }
    }
    return missing;
}

int runExport(const ExportOptions& options, const std::string& runDirectory,
              const std::string& lastFolder, std::ostream& out, std::ostream& err) {
    // Leaves before anything below can delete or write a file, which is what lets --check promise
    // to write nothing.
    if (options.check) {
        return runCheck(options, runDirectory, lastFolder, out, err);
    }
    const std::string labelFile = options.labelFile.isEmpty()
                                      ? defaultLabelFile(runDirectory, options.format)
                                      : pathBytes(options.labelFile);
    // What an export killed while writing left there.
    files::removeStaleTemporaries(std::filesystem::path(labelFile).parent_path().string());
    const ExportOutcome outcome = exportLabels(runDirectory, options.format, labelFile);
    warnUnreadableRecord(outcome.acceptedRecordError, runDirectory, err);
    // Printed before the outcome is tested, so the names are shown even when writing fails. Labels
    // left out do not make the export fail: it still returns 0 if the file was written.
    for (const std::string& name : outcome.leftOut) {
        diagnostic(err) << printableName(name) << ": label is not UTF-8, left out\n";
    }
    if (!outcome.ok()) {
        diagnostic(err) << englishText(outcome.problem) << '\n';
        return kExportFailedExitCode;
    }
    out << outcome.written << " labels written to " << outcome.labelFile << '\n';
    return 0;
}

}  // namespace sorvane
