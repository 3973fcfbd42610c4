#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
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

// The pid the holder wrote into the lock file; 0 when there is none yet.
long recordedPid(int fd) {
    char text[32];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    long pid = 0;
    if (n <= 0) {
        return 0;
    }
    const auto [end, error] = std::from_chars(text, text + n, pid);
    return error == std::errc() && pid > 0 ? pid : 0;
}

// Replaces the lock file's content. In place, not by rename: the lock is on this inode. The
// content only informs whoever is refused, so a failed write does not give up the lock.
bool writeRecord(int fd, const std::string& text) {
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

}  // namespace

std::variant<RunLock, RunLockRefused> RunLock::acquire(const std::string& runDirectory) {
    const int fd = openLockFile(lockFilePath(runDirectory));
    if (fd < 0) {
        return RunLockRefused{0, errno};
    }
    RunLock lock(fd);
    const int error = lockWithoutWaiting(fd);
    if (error == EWOULDBLOCK) {
        return RunLockRefused{recordedPid(fd), 0};
    }
    if (error != 0) {
        return RunLockRefused{0, error};
    }
    writeRecord(fd, std::to_string(::getpid()) + "\n");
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
