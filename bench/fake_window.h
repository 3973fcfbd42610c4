// Window operations without a window: messages dropped; what a walk posts is run by finish().
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "labelling/session.h"
#include "labelling/window_operations.h"

namespace sorvane::bench {

class FakeWindow : public WindowOperations {
public:
    void showMessage(SessionMessage) override {}
    void post(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    void setBusy(bool) override {}
    void sessionChanged() override {}

    // Runs what the walk hands over until the session's load is over.
    void finish(const LabellingSession& session) {
        while (session.loading()) {
            std::deque<std::function<void()>> tasks;
            {
                const std::lock_guard lock(mutex_);
                tasks.swap(posted_);
            }
            for (auto& task : tasks) {
                task();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace sorvane::bench
