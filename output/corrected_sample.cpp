/*
 * Turns a picture into a BMP named after its label and digest, then retires the older files of
 * that digest. The digest, the name and the picture are checked before the folder is touched, and
 * the index and older files change only once the new file is in place. An early return therefore
 * leaves the index as it was.
 */
#include "output/corrected_sample.h"

#include <cerrno>

#include "output/converter.h"
#include "platform/files.h"

namespace sorvane {

SaveProblem problemOfError(int error) {
    switch (error) {
        case 0:
            return SaveProblem::None;
        case ENOSPC:
            return SaveProblem::DiskFull;
        case EDQUOT:
            return SaveProblem::QuotaExceeded;
        case EFBIG:
            return SaveProblem::FileTooLarge;
        case EACCES:
        case EPERM:
            return SaveProblem::AccessDenied;
        case EROFS:
            return SaveProblem::ReadOnly;
        case EISDIR:
        case EEXIST:
        case ENOTDIR:
        case ENOTEMPTY:
            return SaveProblem::NameTaken;
        case EIO:
            return SaveProblem::InputOutput;
        case ENAMETOOLONG:
            return SaveProblem::NameTooLong;
        default:
            return SaveProblem::Other;
    }
}

SaveOutcome saveCorrectedSample(const std::string& outputFolder, const std::string& label,
                                const std::vector<std::uint8_t>& source, const std::string& digest,
                                OutputIndex& index) {
    if (digest.empty()) {
        return {SaveProblem::NoDigest, 0};
    }
    if (!outputNameFits(label)) {
        return {SaveProblem::NameTooLong, ENAMETOOLONG};
    }
    std::vector<std::uint8_t> encoded;
    // convertImage does not report a failed write, so it only supplies the bytes here; replaceFile
    // below writes them and returns the errno.
    if (!convertImage(source, kBmp, "", encoded, false)) {
        return {SaveProblem::NotAPicture, 0};
    }
    if (!files::isDirectory(outputFolder) && !files::makeDirectoryPath(outputFolder)) {
        // A zero errno would map to SaveProblem::None and make the failure count as saved, so EIO
        // stands in for it.
        const int error = errno != 0 ? errno : EIO;
        return {problemOfError(error), error};
    }
    const std::string fileName = outputFileName(label, digest);
    const std::string path = outputFolder + "/" + fileName;
    if (const int error = files::replaceFile(path, encoded); error != 0) {
        return {problemOfError(error), error};
    }
    // The new file is in place; the earlier ones of this source may go now. One that cannot be
    // removed stays listed, so the next save of this source tries again.
    const std::vector<std::string> earlier = index.namesOf(digest);
    index.replaceAll(digest, fileName);
    for (const std::string& name : earlier) {
        const std::string earlierPath = outputFolder + "/" + name;
        // Relabelling "cat" as "Cat" on a case-blind file system makes both paths lead to one
        // file; deleting the earlier name would delete the new picture.
        if (name == fileName || files::sameFile(earlierPath, path)) {
            continue;
        }
        // ENOENT means the file is already gone, so its name is not listed again.
        if (!files::deleteFile(earlierPath) && errno != ENOENT) {
            index.add(name);
        }
    }
    return {};
}

}  // namespace sorvane
