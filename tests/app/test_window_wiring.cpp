// The window draws the labelling session and forwards clicks and keys to it. What the session
// does with them is tested without a window; these tests check the wiring and the drawing.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/picture_box.h"
#include "labelling/session_fixture.h"
#include "window_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Captions;
using test::samplePicture;

class WiringTest : public test::WindowTest {
protected:
    Bytes addSample(const std::string& relative, int seed) {
        Bytes bytes = samplePicture(seed);
        run.write("samples/" + relative, bytes);
        return bytes;
    }
    void load() { named("按钮_载入")->click(); }
    void next() { named("按钮8")->click(); }
    void previous() { named("按钮1")->click(); }
    void toggle(std::size_t index) { window->characterButton(index)->click(); }

    Captions captions() const {
        Captions out;
        for (std::size_t i = 0; i < kCharacterButtonCount; ++i) {
            out.push_back(window->characterButton(i)->text().toStdString());
        }
        return out;
    }
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        if (fs::is_directory(run.path() / "samples_new")) {
            for (const auto& entry : fs::directory_iterator(run.path() / "samples_new")) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string outputName(const std::string& label, const Bytes& source) {
        return label + "_" + md5Hex(source) + ".bmp";
    }
    bool pictureShown() const { return !window->pictureBox()->currentFrame().isNull(); }
    QColor paneTextColour(int index) const {
        return window->pane(index)->palette().color(QPalette::WindowText);
    }
};

TEST_F(WiringTest, ButtonsAndPanesFollowTheSession) {
    const Bytes first = addSample("aB3x_0001.png", 1);
    addSample("Cd_0002.png", 2);
    load();
    EXPECT_EQ(paneText(kLoadStatePane), "载入成功");
    EXPECT_EQ(paneText(kSampleCountPane), "2");
    EXPECT_EQ(paneText(kProcessedPane), "0");
    EXPECT_EQ(named("按钮_载入")->text().toStdString(), "重新加载");

    next();
    EXPECT_EQ(captions(), (Captions{"a", "B", "3", "x", "", ""}));
    ASSERT_TRUE(pictureShown());
    const auto decoded = imaging::decode(first);
    ASSERT_TRUE(decoded);
    const auto* pixel = decoded->frames[0].pixel(5, 3);
    EXPECT_EQ(window->pictureBox()->currentFrame().pixelColor(5, 3),
              QColor(pixel[0], pixel[1], pixel[2]));

    toggle(0);
    EXPECT_EQ(captions()[0], "A");
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("AB3x", first)});
    EXPECT_EQ(paneText(kProcessedPane), "1");
    EXPECT_EQ(captions(), (Captions{"C", "d", "", "", "", ""}));

    previous();  // back to the saved sample: its spelling and a quiet mark
    EXPECT_EQ(captions()[0], "A");
    EXPECT_EQ(paneText(kProcessedPane), "1 ✓");
    toggle(0);
    EXPECT_EQ(paneText(kProcessedPane), "1");  // changed since it was saved

    next();
    next();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back().second, "没有图片了");
    EXPECT_EQ(captions(), Captions(6, ""));
    EXPECT_FALSE(pictureShown());
}

TEST_F(WiringTest, NothingCanBeSteppedToggledOrClearedWhileALoadRuns) {
    addSample("aB_1.png", 1);
    addSample("cD_2.png", 2);
    load();
    next();
    next();  // sample 2 on display, sample 1 saved
    const auto before = outputs();
    for (int i = 0; i < 3; ++i) {
        run.write("other/f" + std::to_string(i) + "/zz_" + std::to_string(i) + ".png",
                  samplePicture(10 + i));
    }
    bool checked = false;
    QTimer::singleShot(0, window.get(), [&] {
        for (QPushButton* control :
             {named("按钮8"), named("按钮1"), named("按钮_清除断点"), window->characterButton(0)}) {
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
            control->click();
        }
        QWidget* focus = named("按钮_载入");
        focus->setFocus();
        for (const auto key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown, Qt::Key_1}) {
            QTest::keyClick(focus, key);
        }
        EXPECT_EQ(paneText(kLoadStatePane), "正在载入");
        EXPECT_EQ(captions(), Captions(6, ""));
        EXPECT_FALSE(pictureShown());
        checked = true;
    });
    window->folderEdit()->setText(QString::fromStdString(run.str() + "/other"));
    load();
    EXPECT_TRUE(checked);
    EXPECT_EQ(outputs(), before);
    EXPECT_EQ(session->position(), 1);  // from the resume point the steps stored
    EXPECT_TRUE(named("按钮8")->isEnabled());
    EXPECT_EQ(paneText(kSampleCountPane), "3");
    EXPECT_TRUE(messages.empty());
}

TEST_F(WiringTest, AFailedSaveIsSaidInThePaneUntilTheNextSave) {
    const Bytes source = addSample("aB_1.png", 1);
    addSample("cD_2.png", 2);
    load();
    next();
    fs::create_directories(run.path() / "samples_new" / outputName("aB", source));
    const QColor normal = paneTextColour(kProcessedPane);
    next();
    EXPECT_EQ(paneText(kProcessedPane), "✗ 名称被占用");
    EXPECT_TRUE(window->pane(kProcessedPane)->toolTip().startsWith(QStringLiteral("未保存")));
    EXPECT_NE(paneTextColour(kProcessedPane), normal);
    EXPECT_FALSE(window->pane(kProcessedPane)->toolTip().isEmpty());
    EXPECT_EQ(captions()[0], "a");  // the same sample stays
    EXPECT_TRUE(messages.empty());

    fs::remove(run.path() / "samples_new" / outputName("aB", source));
    next();
    EXPECT_EQ(paneText(kProcessedPane), "1");
    EXPECT_EQ(paneTextColour(kProcessedPane), normal);
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("aB", source)});
}

TEST_F(WiringTest, ALabelLongerThanTheButtonsIsMarked) {
    addSample("abcdefg_1.png", 12);
    addSample("Q7_2.png", 13);
    load();
    next();
    EXPECT_EQ(captions(), (Captions{"a", "b", "c", "d", "e", "f"}));
    const QPushButton* firstButton = window->characterButton(0);
    EXPECT_TRUE(firstButton->toolTip().contains(QStringLiteral("abcdefg")));
    EXPECT_NE(firstButton->palette().color(QPalette::Button),
              QApplication::palette().color(QPalette::Button));
    next();
    EXPECT_EQ(captions(), (Captions{"Q", "7", "", "", "", ""}));
    EXPECT_FALSE(firstButton->toolTip().contains(QStringLiteral("abcdefg")));
    EXPECT_EQ(firstButton->palette().color(QPalette::Button),
              QApplication::palette().color(QPalette::Button));
}

TEST_F(WiringTest, KeysStepAndToggleUnlessTypingInThePathBox) {
    addSample("ab_1.png", 23);
    addSample("cd_2.png", 24);
    addSample("ef_3.png", 25);
    window->activateWindow();
    QLineEdit* edit = window->folderEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);  // Enter in the path box loads
    EXPECT_EQ(paneText(kLoadStatePane), "载入成功");
    QTest::keyClicks(edit, "1");
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClick(edit, Qt::Key_PageDown);
    EXPECT_EQ(session->position(), 0);
    EXPECT_EQ(edit->text(), "1");
    edit->clear();

    QPushButton* focus = named("按钮8");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Right);
    EXPECT_EQ(session->position(), 1);
    QTest::keyClick(focus, Qt::Key_PageDown);
    EXPECT_EQ(session->position(), 2);
    QTest::keyClick(focus, Qt::Key_1);
    EXPECT_EQ(captions()[0], "C");
    QTest::keyClick(focus, Qt::Key_2);
    EXPECT_EQ(captions()[1], "D");
    QTest::keyClick(focus, Qt::Key_1, Qt::KeypadModifier);
    EXPECT_EQ(captions()[0], "c");
    QTest::keyClick(focus, Qt::Key_Left);
    EXPECT_EQ(session->position(), 1);
    QTest::keyClick(focus, Qt::Key_PageUp);
    EXPECT_EQ(session->position(), 0);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().second, "没有图片了");
    for (std::size_t i = 0; i < kCharacterButtonCount; ++i) {
        EXPECT_TRUE(window->characterButton(i)->toolTip().contains(QString::number(i + 1)));
    }
    EXPECT_TRUE(named("按钮8")->toolTip().contains(QStringLiteral("Page Down")));
    EXPECT_TRUE(named("按钮1")->toolTip().contains(QStringLiteral("Page Up")));
}

}  // namespace
}  // namespace sorvane
