#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace sorvane::test {

ChildProcess::ChildProcess(const std::function<void(int report)>& body) {
    int report[2];
    int hold[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        try {
            body(report[1]);
        } catch (...) {
            ::_exit(1);
        }
        ::close(report[1]);
        // Idles until the parent closes its end or dies; never returns into the test runner.
        char byte = 0;
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    report_ = report[0];
    hold_ = hold[1];
    if (pid_ < 0) {
        ::close(report_);
        ::close(hold_);
        throw std::runtime_error("fork failed");
    }
}

ChildProcess::~ChildProcess() {
    kill();
    ::close(report_);
    ::close(hold_);
}

std::string ChildProcess::receive(std::size_t size) {
    std::string text(size, '\0');
    std::size_t used = 0;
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
        pid_ = -1;
    }
}

}  // namespace sorvane::test
