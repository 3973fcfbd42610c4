// Finding the engine's library: the tool must work without it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "assist/advisor.h"

namespace sorvane::assist {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) {
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LoaderTest, SaysWhyWhenThereIsNoEngine) {
    struct Case {
        const char* library;
        const char* reasonHas;
    };
    const Case cases[] = {
        {"/nonexistent/libsorvane_assist.so", "/nonexistent/libsorvane_assist.so"},
        {"", "turned off"},
        {"/etc/hostname", "did not load"},  // a file, but no library
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const ScopedVariable variable(kLibraryVariable, c.library);
        std::string reason;
        EXPECT_EQ(loadAdvisor(&reason), nullptr);
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
        EXPECT_EQ(loadAdvisor(), nullptr);  // the reason is optional
    }
}

TEST(LoaderTest, OpensTheBuiltEngine) {
    // The build sets the variable to the engine it built, when it builds one.
    if (getenv(kLibraryVariable) == nullptr) {
        GTEST_SKIP() << "built without the suggestion engine";
    }
    std::string reason;
    const std::unique_ptr<Advisor> advisor = loadAdvisor(&reason);
    ASSERT_NE(advisor, nullptr) << reason;
    // The base network the build put beside the library is in use for a set without a model.
    const ModelLoad load = advisor->loadModel("/nonexistent/model", "any set");
    EXPECT_TRUE(load.fromBase);
    EXPECT_TRUE(load.advises);
    const std::uint8_t notAPicture[] = {1, 2, 3};
    EXPECT_FALSE(advisor->advise(notAPicture, "abc").has_value());
    EXPECT_STREQ(getenv("OMP_WAIT_POLICY"), "passive");
}

}  // namespace
}  // namespace sorvane::assist
