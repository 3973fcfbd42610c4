/*
 * Forks a child that runs a callback and reports to the parent over a pipe. The constructor leaves
 * the parent only the read end, which receive() drains, while the child keeps the write end until
 * the callback returns. The destructor goes through kill(), so the child is reaped before the pipe
 * is closed.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace sorvane::test {

namespace {

// Runs in the child: never returns into the test runner.
[[noreturn]] void runChild(const std::function<void(int report)>& body, int report, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(1);  // the parent died before the line above took effect
    }
    try {
        body(report);
    } catch (...) {
        ::_exit(1);
    }
    ::close(report);
    for (;;) {
        ::pause();
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::function<void(int report)>& body) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Taken before the fork, so the child can tell whether it has already been given a new parent.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(report[0]);
        runChild(body, report[1], parent);
    }
    ::close(report[1]);
    report_ = report[0];
    if (pid_ < 0) {
        ::close(report_);
        throw std::runtime_error("fork failed");
    }
}

ChildProcess::~ChildProcess() {
    kill();
    ::close(report_);
}

std::string ChildProcess::receive(std::size_t size) {
    std::string text(size, '\0');
    std::size_t used = 0;
    // A pipe read may return less than asked: for size 8, a read of 3 leaves used at 3 and the
    // next asks for 5.
    while (used < size) {
        const ssize_t n = ::read(report_, text.data() + used, size - used);
        if (n <= 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    text.resize(used);
    return text;
}

void ChildProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Makes a second call, such as the destructor's, do nothing instead of signalling a pid
        // that may have been reused.
        pid_ = -1;
    }
}

}  // namespace sorvane::test
