// Work off the window's thread, bound to the object that owns it: one thread at a time, stopped
// and joined when it is replaced, stopped or destroyed, and a post whose tasks run on the
// window's thread only while the work that posted them is the owner's current work. So a task a
// stopped, restarted or destroyed worker queued never touches its owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

namespace sorvane {

class BackgroundWork {
public:
    // How a worker reaches the window's thread: WindowOperations::post, or a queued Qt call.
    using Poster = std::function<void(std::function<void()>)>;

    // What a worker hands its results over with. Safe to call from the worker's thread.
    class Post {
    public:
        // Queues `task` for the window's thread; dropped there unless this work is still the
        // current one of a live owner.
        void operator()(std::function<void()> task) const {
            poster_([current = current_, generation = generation_, task = std::move(task)] {
                if (const auto cell = current.lock(); cell && *cell == generation) {
                    task();
                }
            });
        }

    private:
        friend class BackgroundWork;
        Post(Poster poster, std::weak_ptr<std::atomic<std::uint64_t>> current,
             std::uint64_t generation)
            : poster_(std::move(poster)), current_(std::move(current)), generation_(generation) {}

        Poster poster_;
        std::weak_ptr<std::atomic<std::uint64_t>> current_;
        std::uint64_t generation_;
    };

    BackgroundWork() = default;
    ~BackgroundWork() { stop(); }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Stops the running work, then runs `work(stop, post)` on a thread of its own.
    template <typename Work>
    void start(Poster poster, Work work) {
        stop();
        Post post(std::move(poster), current_, current_->load());
        thread_ = std::jthread([work = std::move(work), post = std::move(post)](
                                   std::stop_token stop) mutable { work(stop, post); });
    }
    // Asks the running work to stop, returns once its thread has ended, and drops every task it
    // posted that has not run yet. Call it from the window's thread, or before the owner goes.
    void stop() {
        ++*current_;
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    // Waits for work that is ending on its own (it posted its last task); its tasks still run.
    void finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    // Kept by the owner alone: a task finds it gone once the owner is, and the generation moved
    // on once the work that posted it was stopped or replaced.
    std::shared_ptr<std::atomic<std::uint64_t>> current_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::jthread thread_;
};

}  // namespace sorvane
