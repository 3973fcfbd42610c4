// A labelling session over a fresh run directory, driven without a window: a recording stand-in
// for the window takes the messages and can run an action while a load waits for events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/image.h"
#include "labelling/session.h"
#include "output/digest.h"
#include "support/temp_dir.h"

namespace sorvane::test {

class RecordingWindow : public WindowOperations {
public:
    void showMessage(SessionMessage message) override { messages.push_back(message); }
    // Queued as the window's event loop would queue it; runs only in runPosted or finish.
    void post(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
        arrived_.notify_one();
    }
    void setBusy(bool busy) override { busyDepth += busy ? 1 : -1; }
    void sessionChanged() override {
        ++changes;
        if (onChange) {
            onChange();
        }
    }

    // Runs what has been posted so far; false when nothing came within `wait`.
    bool runPosted(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock lock(mutex_);
            arrived_.wait_for(lock, wait, [this] { return !posted_.empty(); });
            tasks.swap(posted_);
        }
        for (auto& task : tasks) {
            task();
        }
        return !tasks.empty();
    }
    // Runs what the walk posts until the session's load is over; true when a list came in.
    bool finish(const LabellingSession& session) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (session.loading() && std::chrono::steady_clock::now() < deadline) {
            runPosted(std::chrono::milliseconds(100));
        }
        return !session.loading();
    }

    std::vector<SessionMessage> messages;
    std::function<void()> onChange;
    int busyDepth = 0;
    int changes = 0;

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

using Bytes = std::vector<std::uint8_t>;

// A small PNG whose pixels depend on `seed`, so different samples never share a digest.
inline Bytes samplePicture(int seed, std::uint32_t width = 40, std::uint32_t height = 16) {
    imaging::Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = frame.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 7 + static_cast<unsigned>(seed) * 50);
            p[1] = static_cast<std::uint8_t>(y * 13 + static_cast<unsigned>(seed) * 30);
            p[2] = static_cast<std::uint8_t>(x * y + static_cast<unsigned>(seed));
            p[3] = 0xFF;
        }
    }
    return imaging::encodePng(frame);
}

// A walk that asks after every entry, so an action "during a load" happens even in a tiny tree.
inline constexpr WalkPacing kEveryEntry{1, std::chrono::steady_clock::duration::zero()};

class SessionTest : public testing::Test {
protected:
    void SetUp() override { session.setWalkPacing(kEveryEntry); }
    // Writes a PNG sample below the default sample folder; returns its bytes.
    Bytes addSample(const std::string& relative, int seed) {
        Bytes bytes = samplePicture(seed);
        run.write("samples/" + relative, bytes);
        return bytes;
    }
    // Loads and hands over what the walk posts, as the window's event loop does; true when the
    // new list is in place.
    bool load(const std::string& folder = "") { return loadInto(session, folder); }
    bool loadInto(LabellingSession& target, const std::string& folder = "") {
        const std::uint64_t before = target.state().loadGeneration;
        return target.loadSamples(folder, window) && window.finish(target) &&
               target.state().loadGeneration == before + 1 && target.loadedOnce();
    }
    // The tool closes and starts again over the same run directory.
    void restart() {
        holder_.emplace(run.str());
        holder_->setWalkPacing(kEveryEntry);
    }
    void next() { session.nextSample(window); }
    void previous() { session.previousSample(window); }
    void toggle(std::size_t index) { session.toggleCase(index); }

    std::vector<std::string> outputs() const { return sortedNames(run.path() / "samples_new"); }
    static std::string outputName(const std::string& label, const Bytes& source) {
        return label + "_" + md5Hex(source) + ".bmp";
    }
    std::string resumeFile() const {
        const auto bytes = readFile(run.path() / "breakpoint.txt");
        return {bytes.begin(), bytes.end()};
    }
    bool lastMessageIsEndOfList() const {
        return !window.messages.empty() && window.messages.back() == SessionMessage::EndOfList;
    }
    std::vector<std::string> captions() const { return session.buttonCaptions(); }

    TempDir run;
    RecordingWindow window;

private:
    std::optional<LabellingSession> holder_{std::in_place, run.str()};

protected:
    LabellingSession& session = *holder_;  // the same object across restarts
};

using Captions = std::vector<std::string>;

}  // namespace sorvane::test
