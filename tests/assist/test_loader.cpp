// Finding the engine's library: the tool must work without it.
#include <gtest/gtest.h>
#include <stdlib.h>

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

}  // namespace
}  // namespace sorvane::assist
