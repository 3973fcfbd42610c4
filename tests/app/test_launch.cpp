// What start-up adds to the window: the folder given on the command line and the icon.
#include "app/launch.h"

#include <QApplication>
#include <QLineEdit>

#include "window_fixture.h"

namespace sorvane {
namespace {

class LaunchTest : public test::WindowTest {
protected:
    // Three samples outside the run directory.
    std::string sampleFolder() {
        for (const char* name : {"ab_1.png", "cd_2.png", "sub/ef_3.png"}) {
            elsewhere.write(name, std::string("not decoded by a load"));
        }
        return elsewhere.str();
    }
    test::TempDir elsewhere;
};

TEST_F(LaunchTest, LoadFolderFillsThePathBoxAndLoadsAsTheLoadButtonDoes) {
    run.write("breakpoint.txt", std::string("2"));
    const std::string folder = sampleFolder();
    window->loadFolder(QString::fromStdString(folder));

    EXPECT_EQ(window->folderEdit()->text().toStdString(), folder);
    EXPECT_EQ(paneText(1), "载入成功");
    EXPECT_EQ(paneText(3), "3");
    EXPECT_EQ(paneText(5), "2");  // the resume point of the run directory
    EXPECT_EQ(state.samples.samplePaths.back(), folder + "/sub/ef_3.png");
    EXPECT_TRUE(std::filesystem::is_directory(run.path() / "samples_new"));
    EXPECT_TRUE(messages.empty());

    // The button now loads the same folder again.
    named("按钮_载入")->click();
    EXPECT_EQ(paneText(3), "3");
    EXPECT_EQ(state.samples.samplePaths.back(), folder + "/sub/ef_3.png");
}

TEST_F(LaunchTest, LoadAtStartWaitsForTheEventLoop) {
    const std::string folder = sampleFolder();
    const std::string before = paneText(1);
    loadAtStart(*window, folder);
    EXPECT_EQ(paneText(1), before);  // the window shows first
    QApplication::processEvents();
    EXPECT_EQ(window->folderEdit()->text().toStdString(), folder);
    EXPECT_EQ(paneText(1), "载入成功");
    EXPECT_EQ(paneText(3), "3");
    // The keys step at once: the path box no longer has the focus.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, window->folderEdit());
    QTest::keyClick(focus, Qt::Key_Right);
    EXPECT_EQ(state.position, 1);
}

TEST_F(LaunchTest, NoFolderLoadsNothing) {
    const std::string before = paneText(1);
    loadAtStart(*window, "");
    QApplication::processEvents();
    EXPECT_EQ(window->folderEdit()->text().toStdString(), "");
    EXPECT_EQ(paneText(1), before);
    EXPECT_FALSE(std::filesystem::exists(run.path() / "samples_new"));
}

TEST(ApplicationIcon, ComesInBothShippedSizes) {
    const QIcon icon = applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(48, 48)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_FALSE(icon.pixmap(48).isNull());
}

}  // namespace
}  // namespace sorvane
