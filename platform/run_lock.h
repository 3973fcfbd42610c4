// One window per run directory: two would save over each other's outputs and resume point.
#pragma once

#include <string>
#include <variant>

namespace sorvane {

// What holds a run directory's lock: a window, or a command that writes there.
enum class RunLockHolder { Unknown, Window, Suggest };

// Why the run directory's lock was not taken.
struct RunLockRefused {
    // The process that holds the lock, as it wrote itself into the lock file; 0 when unknown
    // (it has not written yet, or the lock could not be tried).
    long holderPid = 0;
    // The errno when the lock file could not be opened or locked; 0 when another holds it.
    int error = 0;
    // What the holder is, as it wrote itself into the lock file; Unknown for a holder that did
    // not say (it has not written yet, or an older version wrote only its pid).
    RunLockHolder holder = RunLockHolder::Unknown;
    bool heldByAnother() const { return error == 0; }
};

// Holds an exclusive flock on "<runDirectory>/.sorvane.lock" for its lifetime. The lock is on
// the open file, so it goes when the object dies or the process does (a killed process leaves
// nothing to clean up), and a second acquire fails even within the same process. A forked
// child shares the lock while it runs; a program started by exec does not.
class RunLock {
public:
    // Takes the lock without waiting and writes this process's pid and `holder` into the file
    // ("<pid> window\n"). A refused attempt leaves the file as the holder wrote it.
    static std::variant<RunLock, RunLockRefused> acquire(const std::string& runDirectory,
                                                         RunLockHolder holder);

    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

private:
    explicit RunLock(int fd) : fd_(fd) {}
    void release();

    int fd_ = -1;
};

}  // namespace sorvane
