/*
 * Turns the reasons for a failed save, export or training into English phrases that a caller can
 * put after a prefix of its own. Each englishText overload switches over one enumeration; those
 * that take a struct also weave in its path and, where the system refused something, the words for
 * its error number. "No problem" gives an empty text in all three.
 */
#include "app/command_texts.h"

#include <system_error>

#include "platform/locations.h"

namespace sorvane {
namespace {

// Takes an errno value: on Linux 13 gives "Permission denied". Call it only for problems that
// carry such a number; 0 would still give a text, one that speaks of success.
std::string systemText(int error) {
    return std::generic_category().message(error);
}

}  // namespace

// Returns string literals, which live as long as the program: the caller may keep the pointer and
// must not free it.
const char* englishText(SaveProblem problem) {
    switch (problem) {
        case SaveProblem::None:
            return "";
        case SaveProblem::NoDigest:
            return "no MD5";
        case SaveProblem::NotAPicture:
            return "cannot decode";
        case SaveProblem::DiskFull:
            return "disk full";
        case SaveProblem::QuotaExceeded:
            return "over quota";
        case SaveProblem::FileTooLarge:
            return "file too large";
        case SaveProblem::AccessDenied:
            return "no write permission";
        case SaveProblem::ReadOnly:
            return "read-only disk";
        case SaveProblem::NameTaken:
            return "name taken";
        case SaveProblem::InputOutput:
            return "I/O error";
        case SaveProblem::NameTooLong:
            return "label too long";
        case SaveProblem::Other:
            break;
    }
    // Reached for Other and for a value outside the enumeration, so a failed save does not end up
    // with an empty reason. The switch has no default label, which lets a compiler that checks
    // enum switches point out a new enumerator.
    return "write failed";
}

std::string englishText(const ExportProblem& problem) {
    switch (problem.kind) {
        case ExportProblem::Kind::None:
            break;
        case ExportProblem::Kind::NoOutputFolder:
            // Starting from a std::string makes each + after it join text; two character arrays
            // cannot be added.
            return std::string("no ") + kOutputFolderName + " folder in " + problem.path;
        case ExportProblem::Kind::Unlistable:
            // `error` is read only here and for Unwritable. The other kinds are findings of the
            // program itself and have no system error to quote.
            return "cannot read " + problem.path + ": " + systemText(problem.error);
        case ExportProblem::Kind::PrefixNotUtf8:
            return "the path from the label file to " + problem.path + " is not UTF-8";
        case ExportProblem::Kind::NotARegularFile:
            return "cannot write " + problem.path + ": not a regular file";
        case ExportProblem::Kind::Unwritable:
            return "cannot write " + problem.path + ": " + systemText(problem.error);
    }
    // Only None, or a value outside the enumeration, gets this far. Unlike the other two
    // overloads, this one has no general phrase to fall back on, so a new kind needs its own case
    // or its reason prints as nothing.
    return {};
}

std::string englishText(const assist::TrainingFailure& failure) {
    switch (failure.problem) {
        case assist::TrainingProblem::none:
            return "";
        case assist::TrainingProblem::noPictures:
            return "no picture with a label of letters and digits could be read";
        case assist::TrainingProblem::cannotCreateFolder:
            // Path first, then the system's words: for the path /r/model and ENOSPC on Linux this
            // reads "cannot create /r/model: No space left on device".
            return "cannot create " + failure.path + ": " + systemText(failure.errorNumber);
        case assist::TrainingProblem::cannotSave:
            return "cannot save the model " + failure.path + ": " + systemText(failure.errorNumber);
        case assist::TrainingProblem::newerModelFile:
            return "the model file " + failure.path +
                   " is of a newer format: it is kept, and this model is not saved";
        case assist::TrainingProblem::cannotSetAside:
            return "the model file " + failure.path +
                   " is refused and cannot be set aside: this model is not saved";
        case assist::TrainingProblem::nothingToRelearn:
            break;
    }
    // The text for nothingToRelearn, placed after the switch so that a value outside the
    // enumeration also returns something.
    return "no model in use for this set to relearn from";
}

}  // namespace sorvane
