// A main window over a labelling session whose run directory is a fresh temporary folder, with
// the message box intercepted so a test sees each message instead of blocking on it.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/message_box.h"
#include "app/settings_keys.h"
#include "labelling/stand_in_advisor.h"
#include "support/temp_dir.h"

namespace sorvane::test {

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Each window starts as at a first start: the form's size, the natural view, no folders
        // loaded before.
        QSettings settings(settings::kOrganisation, settings::kApplication);
        for (const char* key :
             {settings::kWindowGeometry, settings::kFittedView, settings::kRecentFolders}) {
            settings.remove(key);
        }
        session = std::make_unique<LabellingSession>(run.str());
        // Asks after every entry, so an action "during a load" happens even in a tiny tree.
        session->setWalkPacing({1, std::chrono::steady_clock::duration::zero()});
        setMessageInterceptor([this](const std::string& text, const std::string& title) {
            messages.emplace_back(title, text);
        });
        window = std::make_unique<MainWindow>(*session);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));  // shortcuts need an active window
    }
    void TearDown() override {
        window.reset();
        setMessageInterceptor({});
    }

    // The walk runs on a thread of its own: handles the window's events until it has handed its
    // list over.
    void settle() const {
        QElapsedTimer timer;
        timer.start();
        do {
            QTest::qWait(5);
        } while (session->loading() && timer.elapsed() < 60000);
        ASSERT_FALSE(session->loading());
    }

    QPushButton* named(const char* objectName) const {
        return window->findChild<QPushButton*>(QString::fromUtf8(objectName));
    }
    std::string paneText(int index) const { return window->pane(index)->text().toStdString(); }
    std::string resumeFile() const {
        const auto bytes = readFile(run.path() / "breakpoint.txt");
        return {bytes.begin(), bytes.end()};
    }

    TempDir run;
    StandInAdvisor engine;  // outlives the session and the window, as the tool's own does
    std::unique_ptr<LabellingSession> session;
    std::unique_ptr<MainWindow> window;
    std::vector<std::pair<std::string, std::string>> messages;  // title, text
};

}  // namespace sorvane::test
