#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace sorvane::files {
namespace {

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close itself succeeded (it can report a late write error).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::string_view kTemporaryPrefix = ".sorvane-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// A name for the temporary file that is unique within this process and names its writer, so
// that a later run can tell a live writer's file from one a killed process left; O_EXCL settles
// any remaining clash. The start time is read each time: a forked child has its own.
std::string temporaryPath(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const long pid = ::getpid();
    return folder + std::string(kTemporaryPrefix) + std::to_string(pid) + "-" +
           std::to_string(processStartTime(pid).value_or(0)) + "-" +
           std::to_string(counter.fetch_add(1)) + std::string(kTemporarySuffix);
}

// Takes a decimal number without sign or leading zeros off the front of `text`.
std::optional<std::uint64_t> takeNumber(std::string_view& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const auto length = static_cast<std::size_t>(end - text.data());
    if (error != std::errc() || length == 0 || (text[0] == '0' && length > 1)) {
        return std::nullopt;
    }
    text.remove_prefix(length);
    return value;
}

bool takeDash(std::string_view& text) {
    if (text.empty() || text.front() != '-') {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

bool isPid(std::uint64_t value) {
    return value > 0 && value <= static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max());
}

// True when the process that wrote a temporary cannot be running any more.
bool writerGone(const TemporaryOwner& owner) {
    // kill(pid, 0) fails with ESRCH only when no such process exists; EPERM means it runs.
    if (::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH) {
        return true;
    }
    // The pid runs; a different start time means it was given to a later process. When the
    // start cannot be read (the process just ended), the file waits for the next clean-up.
    const auto start = processStartTime(owner.pid);
    return start && *start != owner.startTime;
}

// Reads up to `cap` bytes from an open file whose size was `sizeHint` when it was opened; the
// size is only a hint, since the file may change while it is read.
Bytes readUpTo(int fd, std::uint64_t sizeHint, std::size_t cap, int& error) {
    Bytes bytes;
    // One byte past the size, so that the first read of an unchanged file also sees its end.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(sizeHint + 1, cap)));
    std::size_t used = 0;
    while (used < cap) {
        if (used == bytes.size()) {
            bytes.resize(std::min(std::max<std::size_t>(bytes.size() * 2, 4096), cap));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return {};
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

// What a read does with a file longer than it may read.
enum class Overlong { Refuse, Cut };

// At most `cap` bytes of a regular file; a longer one is refused (EFBIG) or cut.
ReadResult readRegularFile(const std::string& path, std::size_t cap, Overlong overlong) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait; it is refused below anyway.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        return {{}, errno};
    }
    if (S_ISDIR(st.st_mode)) {
        return {{}, EISDIR};
    }
    if (!S_ISREG(st.st_mode)) {
        return {{}, EINVAL};
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const bool refuse = overlong == Overlong::Refuse;
    if (refuse && size > cap) {
        return {{}, EFBIG};  // refused before anything is allocated
    }
    try {
        int error = 0;
        // A refusing read takes one byte more, to see a file that grew past the cap.
        Bytes bytes = readUpTo(fd.get(), size, refuse ? cap + 1 : cap, error);
        if (error != 0) {
            return {{}, error};
        }
        if (bytes.size() > cap) {
            return {{}, EFBIG};
        }
        return {std::move(bytes), 0};
    } catch (const std::bad_alloc&) {
        return {{}, ENOMEM};
    }
}

}  // namespace

std::string executableDirectory() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(n));
    const auto slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string{} : buffer.substr(0, slash);
}

bool changeDirectory(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

int makeDirectories(const std::string& path) {
    if (path.empty()) {
        return ENOENT;
    }
    // Walk the path, creating each missing component; an existing one is fine when it is a
    // directory (or a link to one). A file in the way fails the next mkdir, or the check below.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno;
    }
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool makeDirectoryPath(const std::string& path) {
    return makeDirectories(path) == 0;
}

int folderProblem(const std::string& path) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    return dir ? 0 : errno;
}

ReadResult readFile(const std::string& path) {
    return readRegularFile(path, kMaxFileBytes, Overlong::Refuse);
}

ReadResult readFilePrefix(const std::string& path, std::size_t maxBytes) {
    return readRegularFile(path, maxBytes, Overlong::Cut);
}

Bytes readWholeFile(const std::string& path) {
    return readFile(path).bytes;
}

bool writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    return replaceFile(path, data, size) == 0;
}

int replaceFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (path.empty() || path.back() == '/') {
        return EINVAL;
    }
    std::string temporary;
    Fd fd(-1);
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        temporary = temporaryPath(path);
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.valid() && errno != EEXIST) {
            return errno;
        }
    }
    if (!fd.valid()) {
        return EEXIST;
    }
    errno = 0;
    const bool written = writeAll(fd.get(), data, size) && ::fsync(fd.get()) == 0 && fd.close();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno != 0 ? errno : EIO;
        fd.close();
        ::unlink(temporary.c_str());
        return error;
    }
    // Make the rename itself durable; a failure here does not undo a complete write.
    Fd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        ::fsync(folder.get());
    }
    return 0;
}

bool deleteFile(const std::string& path) {
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

ListResult listFolder(const std::string& folder) {
    ListResult result;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        result.error = errno;
        return result;
    }
    try {
        for (;;) {
            errno = 0;  // readdir's end and its failure differ only in errno
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                result.error = errno;
                return result;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                result.names.emplace_back(name);
            }
        }
    } catch (const std::bad_alloc&) {
        result.error = ENOMEM;
        return result;
    }
}

std::vector<std::string> listNames(const std::string& folder) {
    return listFolder(folder).names;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::optional<TemporaryOwner> temporaryOwner(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix) ||
        name.size() < kTemporaryPrefix.size() + kTemporarySuffix.size()) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(
        kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
    const auto pid = takeNumber(rest);
    if (!pid || !isPid(*pid) || !takeDash(rest)) {
        return std::nullopt;
    }
    const auto start = takeNumber(rest);
    if (!start || !takeDash(rest) || !takeNumber(rest) || !rest.empty()) {
        return std::nullopt;
    }
    return TemporaryOwner{static_cast<long>(*pid), *start};
}

std::size_t removeStaleTemporaries(const std::string& folder) {
    std::size_t removed = 0;
    for (const std::string& name : listNames(folder)) {
        const auto owner = temporaryOwner(name);
        if (owner && writerGone(*owner) && deleteFile(folder + "/" + name)) {
            ++removed;
        }
    }
    return removed;
}

std::optional<std::uint64_t> processStartTime(long pid) {
    // The line is a few hundred bytes; the start time comes well before any cut.
    const ReadResult stat = readFilePrefix("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat.ok()) {
        return std::nullopt;
    }
    return startTimeFromStat(
        std::string_view(reinterpret_cast<const char*>(stat.bytes.data()), stat.bytes.size()));
}

std::optional<std::uint64_t> startTimeFromStat(std::string_view statLine) {
    const auto close = statLine.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Fields 3, 4, ... follow the command name, one space before each.
    std::string_view rest = statLine.substr(close + 1);
    for (int field = 3;; ++field) {
        if (!rest.starts_with(' ')) {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        if (field == 22) {
            break;
        }
        rest.remove_prefix(std::min(rest.find(' '), rest.size()));
    }
    std::string_view start = rest.substr(0, rest.find_first_of(" \n"));
    const auto value = takeNumber(start);
    return value && start.empty() ? value : std::nullopt;
}

}  // namespace sorvane::files
