// A forked child process for tests that need a second process: it runs a body, then idles
// until it is killed. It dies with the test process, so it never outlives a crashed test.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace sorvane::test {

class ChildProcess {
public:
    // `body` runs in the child and may tell the parent something through `report` (a pipe).
    // What it holds when it returns is dropped; to keep something, it may idle itself.
    explicit ChildProcess(const std::function<void(int report)>& body);
    ~ChildProcess();  // kills and reaps the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // What the body wrote, up to `size` bytes; less when the child ended first.
    std::string receive(std::size_t size);
    // SIGKILL, then waits until the child is gone, so its pid is free.
    void kill();

private:
    pid_t pid_ = -1;
    int report_ = -1;  // the read end of the body's pipe
};

}  // namespace sorvane::test
