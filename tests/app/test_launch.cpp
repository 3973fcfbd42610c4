// What start-up adds to the window: the folder given on the command line and the icon.
#include "app/launch.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <filesystem>

#include "window_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// The fixture keeps its samples in a second temporary directory, apart from the run directory, so
// finding samples_new under run shows that this folder belongs to the run directory and not to the
// loaded one.
class LaunchTest : public test::WindowTest {
protected:
    // Three samples outside the run directory.
    std::string sampleFolder() {
        // QImage::save does not create missing directories, so sub has to exist before the third
        // picture is written.
        fs::create_directories(elsewhere.path() / "sub");
        QImage picture(24, 12, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // One sample lies a level down, so the count of 3 in the tests also proves that subfolders
        // are scanned.
        for (const char* name : {"ab_1.png", "cd_2.png", "sub/ef_3.png"}) {
            EXPECT_TRUE(picture.save(QString::fromStdString(elsewhere.str() + "/" + name), "PNG"));
        }
        return elsewhere.str();
    }
    QString leftCharacter() const { return named("按钮7")->text(); }

    test::TempDir elsewhere;
};

TEST_F(LaunchTest, LoadFolderFillsThePathBoxAndLoadsAsTheLoadButtonDoes) {
    const std::string folder = sampleFolder();
    window->loadFolder(folder);
    settle();

    EXPECT_EQ(window->folderEdit()->text().toStdString(), folder);
    EXPECT_EQ(paneText(1), "载入成功");
    EXPECT_EQ(paneText(3), "3");
    EXPECT_TRUE(fs::is_directory(run.path() / "samples_new"));
    EXPECT_TRUE(messages.empty());
    // The focus is where a click on the button leaves it, so the keys step at once.
    EXPECT_EQ(QApplication::focusWidget(), named("按钮_载入"));
    // The key goes to whichever widget holds the focus, without a click in between. The "a" is the
    // first letter of ab_1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(leftCharacter(), QStringLiteral("a"));
}

TEST_F(LaunchTest, LoadAtStartWaitsForTheEventLoop) {
    const std::string folder = sampleFolder();
    const std::string before = paneText(1);
    loadAtStart(*window, folder);
    EXPECT_EQ(paneText(1), before);  // the window shows first
    // The load only begins once events run; settle() then lets it finish before the panes are
    // read.
    QApplication::processEvents();
    settle();
    EXPECT_EQ(window->folderEdit()->text().toStdString(), folder);
    EXPECT_EQ(paneText(1), "载入成功");
    EXPECT_EQ(paneText(3), "3");
}

TEST_F(LaunchTest, NoFolderLoadsNothing) {
    const std::string before = paneText(1);
    loadAtStart(*window, "");
    // Events run here too, so a load queued by mistake would show in the checks below.
    QApplication::processEvents();
    EXPECT_EQ(window->folderEdit()->text().toStdString(), "");
    EXPECT_EQ(paneText(1), before);
    EXPECT_FALSE(fs::exists(run.path() / "samples_new"));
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
