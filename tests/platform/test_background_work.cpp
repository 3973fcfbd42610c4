// Background work bound to its owner: a task runs on the window's thread only while the work that
// posted it is the owner's current one.
#include "platform/background_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

// The window's queue: tasks wait here until the test runs them, as an event loop would.
struct Queue {
    void post(std::function<void()> task) {
        const std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    void run() {
        std::deque<std::function<void()>> now;
        {
            const std::lock_guard lock(mutex);
            now.swap(tasks);
        }
        for (auto& task : now) {
            task();
        }
    }
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
};

// Starts work that posts one task recording `name`, and waits until it has posted it.
void postOnce(BackgroundWork& work, Queue& queue, std::vector<std::string>& ran,
              const std::string& name) {
    work.start([&queue](std::function<void()> task) { queue.post(std::move(task)); },
               [&ran, name](std::stop_token, const BackgroundWork::Post& post) {
                   post([&ran, name] { ran.push_back(name); });
               });
    work.finish();
}

TEST(BackgroundWorkTest, ATaskRunsOnlyWhileItsWorkIsTheOwnersCurrentOne) {
    enum class Then { Nothing, Stop, Restart, Destroy };
    const struct {
        const char* name;
        Then then;
        std::vector<std::string> ran;
    } cases[] = {
        {"still current", Then::Nothing, {"first"}},
        {"stopped", Then::Stop, {}},
        {"replaced", Then::Restart, {"second"}},
        {"owner gone", Then::Destroy, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue;
        std::vector<std::string> ran;
        std::optional<BackgroundWork> work(std::in_place);
        postOnce(*work, queue, ran, "first");
        if (c.then == Then::Stop) {
            work->stop();
        } else if (c.then == Then::Restart) {
            postOnce(*work, queue, ran, "second");
        } else if (c.then == Then::Destroy) {
            work.reset();
        }
        queue.run();
        EXPECT_EQ(ran, c.ran);
    }
}

TEST(BackgroundWorkTest, StopAsksTheWorkToEndAndWaitsForIt) {
    Queue queue;
    std::atomic<bool> ended = false;
    BackgroundWork work;
    std::atomic<bool> started = false;
    work.start([&queue](std::function<void()> task) { queue.post(std::move(task)); },
               [&](std::stop_token stop, const BackgroundWork::Post&) {
                   started = true;
                   while (!stop.stop_requested()) {
                       std::this_thread::yield();
                   }
                   ended = true;
               });
    while (!started) {
        std::this_thread::yield();
    }
    work.stop();
    EXPECT_TRUE(ended);
    work.stop();  // twice is harmless
}

}  // namespace
}  // namespace sorvane
