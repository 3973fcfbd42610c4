#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "platform/locations.h"

namespace sorvane {
namespace {

// Opens (creating) the lock file. Someone else's lock file we may not write is still good for
// locking, though not for recording our pid.
int openLockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || (errno != EACCES && errno != EROFS)) {
        return fd;
    }
    const int writeError = errno;
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (readOnly < 0) {
        errno = writeError;  // the reason the file could not be made or opened for writing
    }
    return readOnly;
}

int lockWithoutWaiting(int fd) {
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : errno;
}

struct HolderName {
    RunLockHolder holder;
    std::string_view name;
};
constexpr std::array<HolderName, 2> kHolderNames{{
    {RunLockHolder::Window, "window"},
    {RunLockHolder::Suggest, "suggest"},
}};

std::string_view nameOf(RunLockHolder holder) {
    for (const HolderName& entry : kHolderNames) {
        if (entry.holder == holder) {
            return entry.name;
        }
    }
    return {};
}

// What the holder wrote into the lock file, "<pid> <holder>\n" or, from older versions,
// "<pid>\n"; a pid of 0 when there is none yet.
RunLockRefused recordedHolder(int fd) {
    char text[64];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    RunLockRefused refused;
    if (n <= 0) {
        return refused;
    }
    const char* const last = text + n;
    long pid = 0;
    const auto [end, error] = std::from_chars(text, last, pid);
    if (error != std::errc() || pid <= 0) {
        return refused;
    }
    refused.holderPid = pid;
    if (end != last && *end == ' ') {
        const std::string_view rest(end + 1, static_cast<std::size_t>(last - end - 1));
        const std::string_view name = rest.substr(0, rest.find('\n'));
        for (const HolderName& entry : kHolderNames) {
            if (entry.name == name) {
                refused.holder = entry.holder;
            }
        }
    }
    return refused;
}

// Replaces the lock file's content. In place, not by rename: the lock is on this inode. The
// content only informs whoever is refused, so a failed write does not give up the lock.
bool writeRecord(int fd, const std::string& text) {
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

}  // namespace

std::variant<RunLock, RunLockRefused> RunLock::acquire(const std::string& runDirectory,
                                                       RunLockHolder holder) {
    const int fd = openLockFile(lockFilePath(runDirectory));
    if (fd < 0) {
        return RunLockRefused{0, errno};
    }
    const int error = lockWithoutWaiting(fd);
    if (error != 0) {
        // Not a RunLock yet: its release would empty the record of the process that holds it.
        const RunLockRefused refused =
            error == EWOULDBLOCK ? recordedHolder(fd) : RunLockRefused{0, error};
        ::close(fd);
        return refused;
    }
    RunLock lock(fd);
    const std::string_view name = nameOf(holder);
    writeRecord(fd,
                std::to_string(::getpid()) + (name.empty() ? "" : " ") + std::string(name) + "\n");
    return lock;
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RunLock::~RunLock() {
    release();
}

void RunLock::release() {
    if (fd_ >= 0) {
        // Our pid would only mislead: the next holder may not have written its own yet.
        writeRecord(fd_, "");
        ::close(fd_);  // closing the only descriptor of the open file drops the lock
        fd_ = -1;
    }
}

}  // namespace sorvane
