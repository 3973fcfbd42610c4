// A labelling session with the stand-in engine, and the waits for its worker.
#pragma once

#include <chrono>

#include "session_fixture.h"
#include "stand_in_advisor.h"

namespace sorvane::test {

// The engine outlives every session that uses it, as the tool's own does: a base built first.
struct WithEngine {
    StandInAdvisor engine;
};

class EngineSessionTest : public WithEngine, public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        session.setAdvisor(&engine);
    }
    // Loads, then lets the engine learn and judge every sample.
    bool loadAndJudge() {
        if (!load()) {
            return false;
        }
        return learnAndJudge();
    }
    bool learnAndJudge() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (session.suggestions().busy() && std::chrono::steady_clock::now() < deadline) {
            window.runPosted(std::chrono::milliseconds(50));
        }
        return !session.suggestions().busy();
    }
};

}  // namespace sorvane::test
