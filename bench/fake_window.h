// Window operations without a window: messages dropped, events never waited for.
#pragma once

#include <string>

#include "platform/window_operations.h"

namespace sorvane::bench {

class FakeWindow : public WindowOperations {
public:
    void showMessage(const std::string&, const std::string&) override {}
    void processPendingEvents() override {}
    void setBusy(bool) override {}
    void sessionChanged() override {}
};

}  // namespace sorvane::bench
