// The ways to name a sample folder besides typing it: the chooser (… and Ctrl+O), a drop from a
// file manager, completion in the path box and the folders loaded last; and the hint the picture
// area gives before anything is loaded.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <filesystem>

#include "app/export_command.h"
#include "app/folder_completer.h"
#include "app/picture_box.h"
#include "app/recent_folders.h"
#include "labelling/session_fixture.h"
#include "window_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

class FolderTest : public test::WindowTest {
protected:
    void TearDown() override {
        setFolderInterceptor({});
        test::WindowTest::TearDown();
    }
    // A folder outside the run directory holding `count` samples.
    std::string sampleFolder(const std::string& name, int count = 2) {
        for (int i = 1; i <= count; ++i) {
            elsewhere.write(name + "/s" + std::to_string(i) + "_" + std::to_string(i) + ".png",
                            test::samplePicture(i));
        }
        return elsewhere.str() + "/" + name;
    }
    static std::vector<std::string> recent() { return readRecentFolders(); }
    std::string loadedFolder() const { return session->loadReport().folder; }
    // Sends a drag that enters the window and drops `data`; true when the window took it.
    bool drop(QMimeData& data) {
        const QPoint at = window->pictureBox()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        QApplication::processEvents();  // the load runs once the drop has ended
        settle();
        return dropped.isAccepted();
    }

    test::TempDir elsewhere;
};

TEST_F(FolderTest, TheChooserStartsAtTheFolderLoadedLastAndLoadsTheOneChosen) {
    const std::string first = sampleFolder("first");
    const std::string second = sampleFolder("second", 3);
    std::vector<std::string> starts;
    std::optional<std::string> answer = first;
    setFolderInterceptor([&](const std::string& start) {
        starts.push_back(start);
        return answer;
    });
    QToolButton* browse = window->browseButton();
    EXPECT_EQ(browse->objectName().toStdString(), "按钮_浏览");
    EXPECT_TRUE(browse->toolTip().contains(QStringLiteral("Ctrl+O")));
    browse->click();
    settle();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], QDir::homePath().toStdString());  // nothing loaded, nothing typed yet
    EXPECT_EQ(window->folderEdit()->text().toStdString(), first);
    EXPECT_EQ(paneText(kLoadStatePane), "载入成功");
    EXPECT_EQ(paneText(kSampleCountPane), "2");

    answer = second;
    QWidget* focus = named("按钮8");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
    settle();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], first);
    EXPECT_EQ(paneText(kSampleCountPane), "3");

    // Ctrl+O works while typing in the path box too; a cancel changes nothing.
    answer.reset();
    window->folderEdit()->setFocus();
    QTest::keyClick(window->folderEdit(), Qt::Key_O, Qt::ControlModifier);
    settle();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[2], second);
    EXPECT_EQ(window->folderEdit()->text().toStdString(), second);
    EXPECT_EQ(paneText(kSampleCountPane), "3");
}

TEST_F(FolderTest, ADroppedFolderOrFileLoadsThatFolder) {
    const std::string folder = sampleFolder("dropped", 3);
    const struct {
        const char* what;
        std::vector<QUrl> urls;
        bool taken;
    } cases[] = {
        {"a folder", {QUrl::fromLocalFile(QString::fromStdString(folder))}, true},
        {"a file: its folder",
         {QUrl::fromLocalFile(QString::fromStdString(folder + "/s2_2.png"))},
         true},
        {"a web address first, then a folder",
         {QUrl(QStringLiteral("https://example.org/a.png")),
          QUrl::fromLocalFile(QString::fromStdString(folder))},
         true},
        {"only a web address", {QUrl(QStringLiteral("https://example.org/a.png"))}, false},
        {"no addresses at all", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->folderEdit()->setText(QStringLiteral("typed"));
        session->loadSamples(run.str(), *window);  // another list in place first
        QMimeData data;
        data.setUrls(QList<QUrl>(c.urls.begin(), c.urls.end()));
        if (c.urls.empty()) {
            data.setText(QStringLiteral("some text"));
        }
        EXPECT_EQ(drop(data), c.taken);
        if (c.taken) {
            EXPECT_EQ(window->folderEdit()->text().toStdString(), folder);
            EXPECT_EQ(loadedFolder(), folder);
            EXPECT_EQ(paneText(kSampleCountPane), "3");
        } else {
            EXPECT_EQ(window->folderEdit()->text(), QStringLiteral("typed"));
            EXPECT_EQ(loadedFolder(), run.str());
        }
    }
    // A drop onto the path box loads too, rather than typing the address into it.
    EXPECT_FALSE(window->folderEdit()->acceptDrops());
}

// A name that is not valid UTF-8 is bytes all the way: the drop loads that folder, not its
// parent, and the folders loaded last keep it exactly, so the drop-down loads it again.
TEST_F(FolderTest, AFolderNamedWithBytesThatAreNotUtf8IsDroppedAndRememberedExactly) {
    const std::string odd = sampleFolder("odd\xff", 2);
    sampleFolder("other", 3);  // a sibling, so that loading the parent would show 5
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "a file in it" : "the folder");
        session->loadSamples(run.str(), *window);
        QMimeData data;
        const std::string named = file ? odd + "/s1_1.png" : odd;
        QUrl url(QStringLiteral("file://") +
                 QString::fromLatin1(QByteArray::fromStdString(named).toPercentEncoding("/")));
        data.setUrls({url});
        ASSERT_TRUE(drop(data));
        EXPECT_EQ(loadedFolder(), odd);
        EXPECT_EQ(paneText(kSampleCountPane), "2");
    }
    EXPECT_EQ(recent().front(), odd);

    window->loadFolder(run.str());
    settle();
    window->showRecentFolders();
    QList<QAction*> actions = window->recentMenu()->actions();
    ASSERT_GE(actions.size(), 2);
    actions[1]->trigger();
    window->recentMenu()->close();
    settle();
    EXPECT_EQ(loadedFolder(), odd);
    EXPECT_EQ(paneText(kSampleCountPane), "2");
}

TEST_F(FolderTest, TheTenFoldersLoadedLastAreKeptMostRecentFirst) {
    std::vector<std::string> folders;
    for (int i = 0; i < 12; ++i) {
        const std::string number = std::to_string(i);
        folders.push_back(sampleFolder("f" + number, 1));
        window->loadFolder(folders.back());
        settle();
    }
    window->loadFolder(folders[5]);  // again: moves to the front
    settle();
    window->loadFolder(elsewhere.str() + "/nowhere");  // a failed load is not remembered
    settle();
    window->loadFolder(elsewhere.str() + "/f3/../f7/.");  // the same folder, spelled otherwise
    settle();
    std::vector<std::string> expected;
    for (const int i : {7, 5, 11, 10, 9, 8, 6, 4, 3, 2}) {
        expected.push_back(folders[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(recent(), expected);
    EXPECT_EQ(MainWindow::recentFolders(), expected);
    // `sorvane export --check` reads the same setting.
    EXPECT_EQ(lastLoadedFolder(), folders[7]);

    // A relative folder, and the empty box's default folder, are kept absolute.
    fs::create_directories(run.path() / "samples");
    window->loadFolder("");
    settle();
    EXPECT_EQ(recent().front(), run.str() + "/samples");

    // Settings written by earlier versions, a list of texts, still read.
    QSettings(settings::kOrganisation, settings::kApplication)
        .setValue(settings::kRecentFolders, QStringList{QString::fromStdString(folders[1])});
    EXPECT_EQ(recent(), std::vector<std::string>{folders[1]});
}

TEST_F(FolderTest, TheDropDownOffersTheRecentFoldersTheChooserAndTheExport) {
    QMenu* menu = window->recentMenu();
    window->showRecentFolders();
    ASSERT_TRUE(menu->isVisible());
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);  // no folder yet, a separator, choose, export
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[2]->text().endsWith(QStringLiteral("Ctrl+O")));
    EXPECT_TRUE(actions[3]->text().endsWith(QStringLiteral("Ctrl+E")));
    menu->close();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    const std::string first = sampleFolder("first", 1);
    const std::string second = sampleFolder("second", 2);
    window->loadFolder(first);
    settle();
    window->loadFolder(second);
    settle();
    window->folderEdit()->setFocus();
    QTest::keyClick(window->folderEdit(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(menu->isVisible());
    actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text().toStdString(), second);
    EXPECT_EQ(actions[1]->text().toStdString(), first);
    EXPECT_GE(menu->width(), window->folderEdit()->width());
    actions[1]->trigger();
    menu->close();
    settle();
    EXPECT_EQ(window->folderEdit()->text().toStdString(), first);
    EXPECT_EQ(paneText(kSampleCountPane), "1");
    EXPECT_EQ(recent().front(), first);

    window->recentButton()->click();
    EXPECT_TRUE(menu->isVisible());
    menu->close();
}

TEST_F(FolderTest, ThePathBoxCompletesFolderNamesAsTheyAreTyped) {
    sampleFolder("samples-b", 1);
    sampleFolder("samples-a", 1);
    sampleFolder("other", 1);
    sampleFolder(".samples-hidden", 1);
    elsewhere.write("samples-file.txt", std::string("not a folder"));
    QCompleter* completer = window->folderEdit()->completer();
    ASSERT_NE(completer, nullptr);

    // Typed as a person types; the folder is listed on a worker thread meanwhile.
    window->folderEdit()->setFocus();
    QTest::keyClicks(window->folderEdit(), QString::fromStdString(elsewhere.str() + "/sam"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return completer->completionCount() == 2; }, 5000));
    EXPECT_TRUE(completer->popup()->isVisible());
    QStringList offered;
    for (int row = 0; completer->setCurrentRow(row); ++row) {
        offered.push_back(completer->currentCompletion());
    }
    const QString base = QString::fromStdString(elsewhere.str());
    EXPECT_EQ(offered, (QStringList{base + "/samples-a", base + "/samples-b"}));

    // Esc closes the list, not the window.
    QTest::keyClick(window->folderEdit(), Qt::Key_Escape);
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(FolderTest, OneClickOnLoadLoadsWhileTheCompletionsAreOpen) {
    const std::string folder = sampleFolder("samples-a", 3);
    sampleFolder("samples-b", 1);
    QCompleter* completer = window->folderEdit()->completer();
    window->folderEdit()->setFocus();
    QTest::keyClicks(window->folderEdit(), QString::fromStdString(folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 5000));

    // Through the window system, as a pointer clicks: the open list holds the pointer.
    QWindow* handle = window->windowHandle();
    QPushButton* load = named("按钮_载入");
    const QPoint at = load->mapTo(window.get(), load->rect().center());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_EQ(loadedFolder(), folder);
    EXPECT_EQ(paneText(kSampleCountPane), "3");

    // A press that lands outside the window only closes the list.
    window->folderEdit()->setFocus();
    QTest::keyClick(window->folderEdit(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 5000));
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_EQ(paneText(kSampleCountPane), "3");
}

TEST(FolderCompleter, OffersTheSubfoldersOfTheFolderTyped) {
    test::TempDir root;
    for (const char* folder : {"b/x", "a", ".hidden", "c d"}) {
        std::filesystem::create_directories(root.path() / folder);
    }
    root.write("file", std::string("x"));
    const QString base = QString::fromStdString(root.str());
    const struct {
        QString typed;
        QString parent;
        QStringList offered;
    } cases[] = {
        {base + "/", base + "/", {base + "/a", base + "/b", base + "/c d"}},
        {base + "/c", base + "/", {base + "/a", base + "/b", base + "/c d"}},
        {base + "/b/", base + "/b/", {base + "/b/x"}},
        {base + "/file/", base + "/file/", {}},
        {base + "/nowhere/x", base + "/nowhere/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(FolderCompleter::parentOf(c.typed), c.parent);
        EXPECT_EQ(FolderCompleter::subfolders(c.parent, false, {}), c.offered);
    }
    EXPECT_EQ(FolderCompleter::parentOf(QStringLiteral("relative")), QString());
    EXPECT_TRUE(FolderCompleter::subfolders(base + "/", true, {}).contains(base + "/.hidden"));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(FolderCompleter::subfolders(base + "/", false, stopped.get_token()).isEmpty());
}

TEST_F(FolderTest, ThePictureAreaSaysHowToBeginUntilAFolderIsLoaded) {
    PictureBox* box = window->pictureBox();
    EXPECT_TRUE(box->hint().contains(QStringLiteral("Ctrl+O")));
    // The words are drawn: the middle of the empty area is not all face colour.
    const QColor face = box->palette().color(QPalette::Window);
    const QImage shown = box->grab(box->contentsRect()).toImage();
    int inked = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            inked += shown.pixelColor(x, y) != face ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 100);

    window->loadFolder(elsewhere.str() + "/nowhere");  // a failed load: still nothing to show
    settle();
    EXPECT_FALSE(box->hint().isEmpty());
    window->loadFolder(sampleFolder("some", 1));
    settle();
    EXPECT_TRUE(box->hint().isEmpty());
    EXPECT_FALSE(box->grab(box->contentsRect()).toImage() == shown);
}

}  // namespace
}  // namespace sorvane
