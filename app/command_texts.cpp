#include "app/command_texts.h"

namespace sorvane {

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
    return "write failed";
}

}  // namespace sorvane
