// Writing a sample under its corrected label: the new file goes in place first, and only then do
// the earlier outputs of the same source go, so no failure can lose a saved file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/output_index.h"

namespace sorvane {

// Why a save failed, in the words a user acts on.
enum class SaveProblem {
    None,
    NoDigest,       // the digest could not be computed: every output would share one name
    NotAPicture,    // the bytes shown do not decode
    DiskFull,       // ENOSPC
    QuotaExceeded,  // EDQUOT
    FileTooLarge,   // EFBIG: a file size limit
    AccessDenied,   // EACCES, EPERM
    ReadOnly,       // EROFS
    NameTaken,      // a folder, or another non-file, holds the name: EISDIR, EEXIST, ENOTDIR
    InputOutput,    // EIO
    NameTooLong,    // the output's name would pass the file system's limit: ENAMETOOLONG
    Other,
};

struct SaveOutcome {
    SaveProblem problem = SaveProblem::None;
    int error = 0;  // the errno behind a file-system problem, else 0
    bool saved() const { return problem == SaveProblem::None; }
};

SaveProblem problemOfError(int error);

// Writes `source` (the exact bytes on display), re-encoded as BMP, as
// outputFolder/label_digest.bmp, then removes every other output of the same digest the index
// knows of, except one that is the same file as the new one (a case-blind file system). Any
// failure writes and deletes nothing and leaves no temporary file. The index follows the folder.
SaveOutcome saveCorrectedSample(const std::string& outputFolder, const std::string& label,
                                const std::vector<std::uint8_t>& source, const std::string& digest,
                                OutputIndex& index);

}  // namespace sorvane
