// File-system operations every module calls. Each failure can be told by its errno, for the
// messages a user sees; the older calls that answer with a fallback (empty bytes, false) are
// thin wrappers kept for callers that need no reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::files {

using Bytes = std::vector<std::uint8_t>;

// The folder that holds the running executable, without a trailing "/"; empty if unknown.
std::string executableDirectory();
// Makes `path` the current directory; false when it cannot.
bool changeDirectory(const std::string& path);

// True when `path` names a directory (symbolic links followed).
bool isDirectory(const std::string& path);
// True when a file or directory of that name exists (symbolic links followed).
bool pathExists(const std::string& path);
// Creates every missing directory along `path`; 0 also when all exist already, else the errno
// of the step that failed (ENOTDIR when a file is in the way).
int makeDirectories(const std::string& path);
// makeDirectories(path) == 0.
bool makeDirectoryPath(const std::string& path);
// 0 when `path` is a folder this process may list, else the errno a listing would get
// (ENOENT, ENOTDIR, EACCES, ...).
int folderProblem(const std::string& path);

// Files larger than this are no sample picture and are read as empty bytes, so a huge or
// sparse file cannot make the tool take gigabytes of memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

// What a read gave: the bytes, or why there are none (then `bytes` is empty).
struct ReadResult {
    Bytes bytes;
    int error = 0;
    bool ok() const { return error == 0; }
};

// The whole content of a regular file. `error` is the errno of the step that failed: ENOENT,
// EACCES, EISDIR for a folder, EINVAL for a FIFO, device or socket, EFBIG for a file over
// kMaxFileBytes (also one that grows past it while read), ENOMEM, EIO, ... Never blocks on a
// FIFO or a device.
ReadResult readFile(const std::string& path);
// The first `maxBytes` bytes of a regular file (all of a shorter one), with readFile's errors
// except EFBIG: it never reads or allocates more, whatever the file's size.
ReadResult readFilePrefix(const std::string& path, std::size_t maxBytes);
// readFile(path).bytes: empty on any failure.
Bytes readWholeFile(const std::string& path);

// Replaces `path` atomically: a temporary file in the same folder is written, flushed to disk
// and renamed over the target, so the target holds its old content or the complete new one.
// A failure leaves no temporary file behind. An empty path writes nothing. The temporary's name
// has a short fixed form (see temporaryOwner), so any target name that fits fits it too.
bool writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
// The same write, returning 0 on success or the errno of the step that failed.
int replaceFile(const std::string& path, const std::uint8_t* data, std::size_t size);
inline int replaceFile(const std::string& path, const Bytes& bytes) {
    return replaceFile(path, bytes.data(), bytes.size());
}
inline bool writeWholeFile(const std::string& path, const Bytes& bytes) {
    return writeWholeFile(path, bytes.data(), bytes.size());
}
inline bool writeWholeFile(const std::string& path, const std::string& text) {
    return writeWholeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Removes a file; false when it could not (missing, a directory, no permission).
bool deleteFile(const std::string& path);

// The names in a folder, "." and ".." left out, in no particular order, or why not: `error` is
// the errno of opendir (nothing listed) or of a failed readdir (`names` holds those read before).
struct ListResult {
    std::vector<std::string> names;
    int error = 0;
    bool ok() const { return error == 0; }
};
ListResult listFolder(const std::string& folder);
// listFolder(folder).names: empty when the folder cannot be opened.
std::vector<std::string> listNames(const std::string& folder);

// True when both paths exist and are one file (same device and inode): on a case-blind file
// system two spellings of a name can be.
bool sameFile(const std::string& a, const std::string& b);

// The process that wrote a temporary file, as its name tells it.
struct TemporaryOwner {
    long pid = 0;
    // When that process started (clock ticks after boot), which tells it from a later process
    // given the same pid.
    std::uint64_t startTime = 0;
    bool operator==(const TemporaryOwner&) const = default;
};
// The owner named by a temporary file of the atomic write: ".sorvane-<pid>-<start>-<n>.tmp";
// nullopt for any other name. The numbers are decimal, without leading zeros.
std::optional<TemporaryOwner> temporaryOwner(std::string_view name);
// Removes the temporary files in `folder` whose writer is gone: no process has its pid, or the
// one that has it started at another time. Returns how many went. A live writer's file is left
// alone.
std::size_t removeStaleTemporaries(const std::string& folder);

// When a process started, in clock ticks after boot (field 22 of /proc/<pid>/stat); nullopt
// when it cannot be read (no such process, no /proc).
std::optional<std::uint64_t> processStartTime(long pid);
// Field 22 of a /proc/<pid>/stat line. The command name in field 2 may hold spaces and ")", so
// the fields are counted after the last ")".
std::optional<std::uint64_t> startTimeFromStat(std::string_view statLine);

}  // namespace sorvane::files
