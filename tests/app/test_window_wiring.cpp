// The window draws the labelling session and forwards clicks and keys to it. What the session
// does with them is tested without a window; these tests check the wiring and the drawing.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <thread>

#include "app/picture_box.h"
#include "app/problem_texts.h"
#include "app/status_pane.h"
#include "labelling/session_fixture.h"
#include "labelling/stand_in_advisor.h"
#include "window_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Captions;
using test::samplePicture;

class WiringTest : public test::WindowTest {
protected:
    // The label is the part of the name before the underscore: "aB3x_0001.png" has the label aB3x.
    // The bytes are returned because the name of the saved file is derived from them. Give
    // different seeds to samples that must count as different pictures.
    Bytes addSample(const std::string& relative, int seed) {
        Bytes bytes = samplePicture(seed);
        run.write("samples/" + relative, bytes);
        return bytes;
    }
    // Returns once the load has ended. A test that needs the walk still running clicks the button
    // itself and leaves out settle().
    void load() {
        named("按钮_载入")->click();
        settle();
    }
    void next() { named("按钮8")->click(); }
    void previous() { named("按钮1")->click(); }
    void toggle(std::size_t index) { window->characterButton(index)->click(); }

    // One entry for each button, with "" for a button without a character, so expected values must
    // list all six.
    Captions captions() const {
        Captions out;
        for (std::size_t i = 0; i < kCharacterButtonCount; ++i) {
            out.push_back(window->characterButton(i)->text().toStdString());
        }
        return out;
    }
    std::vector<std::string> outputs() const {
        return test::sortedNames(run.path() / "samples_new");
    }
    // The digest is of the source file as it was read, not of the .bmp written, so a corrected
    // label changes only the part before the underscore.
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
    // The two coordinates differ, so a mix-up of x and y would look at another pixel.
    const auto* pixel = decoded->frames[0].pixel(5, 3);
    EXPECT_EQ(window->pictureBox()->currentFrame().pixelColor(5, 3),
              QColor(pixel[0], pixel[1], pixel[2]));

    toggle(0);
    EXPECT_EQ(captions()[0], "A");
    next();
    // The name has the corrected label, but still the digest of the untouched source.
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("AB3x", first)});
    EXPECT_EQ(paneText(kProcessedPane), "1");
    EXPECT_EQ(captions(), (Captions{"C", "d", "", "", "", ""}));

    previous();  // back to the saved sample: its spelling and a quiet mark
    EXPECT_EQ(captions()[0], "A");
    EXPECT_EQ(paneText(kProcessedPane), "1 ✓");
    toggle(0);
    EXPECT_EQ(paneText(kProcessedPane), "1");  // changed since it was saved

    // The first step saves sample 1 again under its changed spelling. The second finds nothing
    // after sample 2, saves it all the same and brings up the one message.
    next();
    next();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back().second, "没有图片了");
    EXPECT_EQ(captions(), (Captions{"C", "d", "", "", "", ""}));  // the last one stays
    EXPECT_EQ(paneText(kProcessedPane), "2 ✓");
    EXPECT_TRUE(pictureShown());
}

TEST_F(WiringTest, NothingCanBeSteppedToggledOrClearedWhileALoadRuns) {
    addSample("aB_1.png", 1);
    addSample("cD_2.png", 2);
    load();
    next();
    next();  // sample 2 on display, sample 1 saved
    // Holds sample 1 only: sample 2 is on display and no step has left it yet.
    const auto before = outputs();
    // Each file lies in a subfolder of its own, so the count of 3 at the end also shows that the
    // walk goes down into subfolders.
    for (int i = 0; i < 3; ++i) {
        run.write("other/f" + std::to_string(i) + "/zz_" + std::to_string(i) + ".png",
                  samplePicture(10 + i));
    }
    window->folderEdit()->setText(QString::fromStdString(run.str() + "/other"));
    named("按钮_载入")->click();  // the walk runs on; the window takes clicks and keys meanwhile
    for (QPushButton* control :
         {named("按钮8"), named("按钮1"), named("按钮_清除断点"), window->characterButton(0)}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        // A click on a disabled button must do nothing; the outputs and the position compared
        // below would show it if it did.
        control->click();
    }
    QWidget* focus = named("按钮_载入");
    focus->setFocus();
    for (const auto key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown, Qt::Key_1}) {
        QTest::keyClick(focus, key);
    }
    // These three are read before settle(), while the load is still running: the old sample has
    // already left the display.
    EXPECT_EQ(paneText(kLoadStatePane), "正在载入");
    EXPECT_EQ(captions(), Captions(6, ""));
    EXPECT_FALSE(pictureShown());
    settle();
    EXPECT_EQ(outputs(), before);
    EXPECT_EQ(session->position(), 1);  // from the resume point the steps stored
    EXPECT_TRUE(named("按钮8")->isEnabled());
    EXPECT_EQ(paneText(kSampleCountPane), "3");
    EXPECT_TRUE(messages.empty());
}

TEST_F(WiringTest, ASampleThatCannotBeShownSaysWhy) {
    run.write("samples/ab_1.png", std::string("not a picture"));
    // Half of a real picture file is still recognised as a picture, so the reason given differs
    // from the one for plain text.
    Bytes cut = samplePicture(2, 160, 60);
    cut.resize(cut.size() / 2);
    run.write("samples/cd_2.png", cut);
    addSample("ef_3.png", 3);
    addSample("gh_4.png", 4);
    load();
    next();
    EXPECT_EQ(paneText(kProcessedPane), "✗ 不是图片");
    next();  // cannot be saved either: stepped over; the pane speaks of the sample shown now
    EXPECT_EQ(paneText(kProcessedPane), "✗ 文件不完整");
    next();
    next();
    // Three samples lie behind this one: two that were stepped over and one that was saved. The
    // number counts all three.
    EXPECT_EQ(paneText(kProcessedPane), "3");
    previous();
    EXPECT_EQ(paneText(kProcessedPane), "3 ✓");
    previous();
    EXPECT_EQ(paneText(kProcessedPane), "✗ 文件不完整");
    EXPECT_TRUE(window->pane(kProcessedPane)->toolTip().contains(QStringLiteral("无法显示")));
}

TEST_F(WiringTest, AFailedSaveIsSaidInThePaneUntilTheNextSave) {
    const Bytes source = addSample("aB_1.png", 1);
    addSample("cD_2.png", 2);
    load();
    next();
    // A folder that already bears the exact output name makes the save fail.
    fs::create_directories(run.path() / "samples_new" / outputName("aB", source));
    const QColor normal = paneTextColour(kProcessedPane);
    next();
    EXPECT_EQ(paneText(kProcessedPane), "✗ 名称被占用");
    EXPECT_TRUE(window->pane(kProcessedPane)->toolTip().startsWith(QStringLiteral("未保存")));
    EXPECT_NE(paneTextColour(kProcessedPane), normal);
    EXPECT_FALSE(window->pane(kProcessedPane)->toolTip().isEmpty());
    EXPECT_EQ(captions()[0], "a");  // the same sample stays
    EXPECT_TRUE(messages.empty());

    // With the name free again, the same step saves the sample and moves on, and the pane drops
    // both the notice and its colour.
    fs::remove(run.path() / "samples_new" / outputName("aB", source));
    next();
    EXPECT_EQ(paneText(kProcessedPane), "1");
    EXPECT_EQ(paneTextColour(kProcessedPane), normal);
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("aB", source)});
}

// Seven characters for six buttons: the seventh has no button, so the first button changes colour
// and its tooltip gives the whole label. The mark must go again with the next, shorter label.
TEST_F(WiringTest, ALabelLongerThanTheButtonsIsMarked) {
    addSample("abcdefg_1.png", 12);
    addSample("Q7_2.png", 13);
    load();
    next();
    EXPECT_EQ(captions(), (Captions{"a", "b", "c", "d", "e", "f"}));
    const QPushButton* firstButton = window->characterButton(0);
    EXPECT_TRUE(firstButton->toolTip().contains(QStringLiteral("abcdefg")));
    // Compared with the application's palette, which is what an unmarked button uses.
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
    // A widget gets the keyboard focus only in an active window.
    window->activateWindow();
    QLineEdit* edit = window->folderEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);  // Enter in the path box loads
    settle();
    EXPECT_EQ(paneText(kLoadStatePane), "载入成功");
    edit->setFocus();  // back in the box, as a click there puts it
    QTest::keyClicks(edit, "1");
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClick(edit, Qt::Key_PageDown);
    // In the box the digit is text and the arrow moves the cursor, so the session has not stepped.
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
    // The keypad's 1 is the same key to the window: this second press turns the C back into c.
    QTest::keyClick(focus, Qt::Key_1, Qt::KeypadModifier);
    EXPECT_EQ(captions()[0], "c");
    QTest::keyClick(focus, Qt::Key_Left);
    EXPECT_EQ(session->position(), 1);
    QTest::keyClick(focus, Qt::Key_PageUp);
    EXPECT_EQ(session->position(), 1);  // the first sample: nothing before it
    EXPECT_TRUE(messages.empty());
    for (std::size_t i = 0; i < kCharacterButtonCount; ++i) {
        EXPECT_TRUE(window->characterButton(i)->toolTip().contains(QString::number(i + 1)));
    }
    EXPECT_TRUE(named("按钮8")->toolTip().contains(QStringLiteral("Page Down")));
    EXPECT_TRUE(named("按钮1")->toolTip().contains(QStringLiteral("Page Up")));
}

TEST_F(WiringTest, ZSwitchesBetweenNaturalAndFittedAndIsRemembered) {
    // Clears the stored choice, so that the values read below are those the Z key wrote.
    QSettings(settings::kOrganisation, settings::kApplication).remove(settings::kFittedView);
    const Bytes source = samplePicture(3, 160, 50);
    run.write("samples/ab_1.png", source);
    load();
    next();
    PictureBox* box = window->pictureBox();
    EXPECT_FALSE(box->fitted());
    EXPECT_EQ(box->drawnFrame().size(), QSize(160, 50));
    EXPECT_TRUE(box->toolTip().contains(QStringLiteral("Z")));

    named("按钮8")->setFocus();
    QTest::keyClick(named("按钮8"), Qt::Key_Z);
    EXPECT_TRUE(box->fitted());
    // The offsets tell the room there is: 320 + 2 × 32 is about 384 wide. Three times the size
    // would need 480, so the factor stays at 2.
    EXPECT_EQ(box->drawnFrame().size(), QSize(320, 100));  // 2x, centred
    EXPECT_EQ(box->drawnOffset(), QPoint(32, 5));
    const QImage& natural = box->currentFrame();
    const QImage& drawn = box->drawnFrame();
    // The first pixel, one inside and the last. For the last, (159, 49) × 2 + (1, 1) is (319, 99),
    // the far corner of the drawn frame.
    for (const QPoint at : {QPoint(0, 0), QPoint(7, 3), QPoint(159, 49)}) {
        for (const QPoint within : {QPoint(0, 0), QPoint(1, 1)}) {  // crisp: each pixel twice
            EXPECT_EQ(drawn.pixel(at * 2 + within), natural.pixel(at));
        }
    }
    const QImage shown = box->grab().toImage();
    // grab() takes the whole widget, while the offset counts from inside its border; the 1 added
    // to each coordinate steps over that border.
    EXPECT_EQ(shown.pixelColor(1 + 32, 1 + 5), natural.pixelColor(0, 0));
    // Column 10 lies left of the picture, which begins at 32, so the background shows there.
    EXPECT_EQ(shown.pixelColor(1 + 10, 1 + 50), box->palette().color(QPalette::Window));
    EXPECT_TRUE(QSettings(settings::kOrganisation, settings::kApplication)
                    .value(settings::kFittedView)
                    .toBool());

    // The next window starts in the view the user left.
    MainWindow another(*session);
    EXPECT_TRUE(another.pictureBox()->fitted());
    QTest::keyClick(named("按钮8"), Qt::Key_Z);
    EXPECT_FALSE(box->fitted());
    EXPECT_FALSE(QSettings(settings::kOrganisation, settings::kApplication)
                     .value(settings::kFittedView)
                     .toBool());
}

TEST_F(WiringTest, EnterInThePathBoxLoadsAndHandsTheKeysToTheSamples) {
    addSample("ab_1.png", 1);
    addSample("cd_2.png", 2);
    QLineEdit* edit = window->folderEdit();

    // A folder that cannot be loaded keeps the focus in the box, for a correction.
    edit->setText(QString::fromStdString(run.str() + "/nowhere"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // No settle() is needed: a missing folder is reported at once, before any walk.
    EXPECT_EQ(paneText(kLoadStatePane), "✗ 文件夹不存在");
    EXPECT_TRUE(edit->hasFocus());

    edit->clear();  // the default sample folder
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    ASSERT_EQ(paneText(kLoadStatePane), "载入成功");
    EXPECT_FALSE(edit->hasFocus());
    // Which widget takes the focus is left open; what matters is that the keys sent to it reach
    // the samples.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Right);
    EXPECT_EQ(session->position(), 1);
    QTest::keyClick(focus, Qt::Key_1);
    EXPECT_EQ(captions()[0], "A");
    QTest::keyClick(focus, Qt::Key_D);
    EXPECT_EQ(session->position(), 2);
    // The 1 and the D pressed above would stand here if the box had kept the keys.
    EXPECT_TRUE(edit->text().isEmpty());  // nothing was typed into the path
}

TEST_F(WiringTest, TheLabelEditorAppliesCancelsAndRefuses) {
    const Bytes source = addSample("aB3x_1.png", 1);
    addSample("cd_2.png", 2);
    load();
    next();
    QLineEdit* editor = window->labelEditor();
    QWidget* focus = named("按钮8");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_F2);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "aB3x");
    EXPECT_TRUE(editor->hasFocus());

    // Keys are text while it is open: no toggle, no step.
    editor->clear();
    // Outside the editor 1 toggles a letter and D and A step. The underscore makes the label
    // unusable, because in a file name it ends the label.
    QTest::keyClicks(editor, "1dA_x");
    EXPECT_EQ(session->position(), 1);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());  // refused, stays open with the reason
    EXPECT_TRUE(window->labelEditorReason()->isVisible());
    EXPECT_EQ(window->labelEditorReason()->text().toStdString(), "标签不能含“_”");
    // The refused text has not touched the label.
    EXPECT_EQ(captions()[0], "a");

    editor->clear();
    QTest::keyClicks(editor, "0bc3xyzq");
    // Typing again takes the old reason away, before the new text is even tried.
    EXPECT_FALSE(window->labelEditorReason()->isVisible());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(captions(), (Captions{"0", "b", "c", "3", "x", "y"}));  // the first six of eight
    // Eight characters are more than the buttons hold, so the mark for a long label appears after
    // an edit too.
    EXPECT_NE(window->characterButton(0)->palette().color(QPalette::Button),
              QApplication::palette().color(QPalette::Button));

    // Esc cancels an edit and leaves the window open.
    QTest::mouseDClick(window->characterButton(2), Qt::LeftButton);
    // A double click on a character button opens the editor just as F2 does.
    ASSERT_TRUE(editor->isVisible());
    QTest::keyClicks(editor, "zzz");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(window->isVisible());
    // The "zzz" typed before Esc is gone, and the two characters without a button are still part
    // of the label.
    EXPECT_EQ(session->label(), "0bc3xyzq");

    next();
    // The file name carries all eight characters, not just the six on the buttons.
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("0bc3xyzq", source)});
}

TEST_F(WiringTest, TitleTooltipAndGoTo) {
    for (int i = 1; i <= 4; ++i) {
        addSample("s" + std::to_string(i) + "_" + std::to_string(i) + ".png", i);
    }
    EXPECT_EQ(window->windowTitle(), "Sorvane");
    load();
    next();
    EXPECT_EQ(window->windowTitle().toStdString(), "Sorvane — s1_1.png (1 / 4)");
    EXPECT_TRUE(window->pictureBox()->toolTip().contains(
        QString::fromStdString(run.str() + "/samples/s1_1.png")));

    int asked = 0;
    // Stands in for the box that asks for a number, and checks that the range offered is 1 to the
    // number of samples. It refers to the local `asked`, so it is taken off again right after the
    // key.
    setNumberInterceptor([&](const std::string&, int minimum, int maximum) {
        ++asked;
        EXPECT_EQ(minimum, 1);
        EXPECT_EQ(maximum, 4);
        return std::optional<int>(3);
    });
    QWidget* focus = named("按钮8");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_G, Qt::ControlModifier);
    setNumberInterceptor({});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window->windowTitle().toStdString(), "Sorvane — s3_3.png (3 / 4)");

    QTest::keyClick(focus, Qt::Key_D);
    EXPECT_EQ(session->position(), 4);
    // From 4, two steps back give 2.
    QTest::keyClick(focus, Qt::Key_A);
    QTest::keyClick(focus, Qt::Key_A);
    EXPECT_EQ(session->position(), 2);
    // Covers each push button found in the window, so a new one without a tooltip fails here and
    // is named by its object name.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    }
    EXPECT_TRUE(named("按钮8")->toolTip().contains(QStringLiteral("D")));
    EXPECT_TRUE(named("按钮1")->toolTip().contains(QStringLiteral("A")));
}

TEST_F(WiringTest, ClosingWithAChangeSavesItOrAsksFirst) {
    const Bytes first = addSample("ab_1.png", 1);
    addSample("cd_2.png", 2);
    load();
    next();
    toggle(0);
    // Makes the save on closing fail, which is the case in which the window has to ask.
    fs::create_directories(run.path() / "samples_new" / outputName("Ab", first));  // in the way
    std::vector<std::string> questions;
    bool answer = false;
    // Refers to the locals above, so it must be taken off before the test returns.
    setQuestionInterceptor([&](const std::string& text) {
        questions.push_back(text);
        return answer;
    });
    // Closing tries to save first; the question comes only because that failed.
    window->close();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(window->isVisible());  // "no": the window and the change stay
    EXPECT_EQ(captions()[0], "A");
    EXPECT_EQ(paneText(kProcessedPane), "✗ 名称被占用");

    fs::remove(run.path() / "samples_new" / outputName("Ab", first));
    window->close();  // now the change is saved without a question
    // Still the one question from the first attempt.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("Ab", first)});
    setQuestionInterceptor({});
}

TEST_F(WiringTest, ACharacterWithoutACaseHasItsButtonDisabled) {
    // The name is split into pieces because a \x escape takes in every hex digit that follows: the
    // 7 and the A would otherwise become part of the escape before them.
    addSample(
        "\xC3\xA9"   // é
        "7\xC3\x9F"  // ß
        "\xE4\xB8\xAD"
        "A\xCC\x8A_1.png",  // A with a combining ring: one character
        1);
    load();
    next();
    EXPECT_EQ(captions(), (Captions{"\xC3\xA9", "7", "\xC3\x9F", "\xE4\xB8\xAD", "A\xCC\x8A", ""}));
    // é and the A with its ring can change case. 7, ß and the Chinese character cannot be toggled.
    // The sixth button has no character and stays enabled.
    const std::vector<bool> enabled = {true, false, false, false, true, true};
    for (std::size_t i = 0; i < kCharacterButtonCount; ++i) {
        EXPECT_EQ(window->characterButton(i)->isEnabled(), enabled[i]) << i;
    }
    toggle(0);
    named("按钮8")->setFocus();
    QTest::keyClick(named("按钮8"), Qt::Key_5);
    EXPECT_EQ(captions()[0], "\xC3\x89");  // É
    // Only the base letter changes; the combining ring, the bytes CC 8A, stays behind it.
    EXPECT_EQ(captions()[4], "a\xCC\x8A");
}

TEST_F(WiringTest, AFolderThatCannotBeLoadedSaysWhyAndKeepsTheList) {
    addSample("ab_1.png", 1);
    load();
    next();
    const QColor normal = paneTextColour(kLoadStatePane);
    window->folderEdit()->setText(QString::fromStdString(run.str() + "/nowhere"));
    load();
    EXPECT_EQ(paneText(kLoadStatePane), "✗ 文件夹不存在");
    EXPECT_NE(paneTextColour(kLoadStatePane), normal);
    EXPECT_TRUE(window->pane(kLoadStatePane)->toolTip().contains(QStringLiteral("nowhere")));
    // The list and the sample on display are those of the earlier load, which the failed one
    // leaves in place.
    EXPECT_EQ(paneText(kSampleCountPane), "1");
    EXPECT_EQ(captions()[0], "a");
}

TEST_F(WiringTest, EveryPaneFitsOrIsCutWithItsWholeTextInTheTip) {
    // The same picture under a long label: a notice longer than the last pane.
    const Bytes source = addSample("abcdefghijklmnopqrstuvwxyz_1.png", 1);
    // The same bytes under the label cd cannot be saved beside the first label, and the notice
    // about it quotes all 26 letters of that label.
    run.write("samples/cd_2.png", source);
    load();
    next();
    next();
    window->folderEdit()->setText(QString::fromStdString(run.str() + "/nowhere"));
    named("按钮_载入")->click();
    ASSERT_EQ(paneText(kLoadStatePane), "✗ 文件夹不存在");

    // Holds for a pane of any width: what is drawn fits, and if it was cut it is the beginning of
    // the text with "…" after it, while the tooltip starts with the whole text.
    const auto check = [this](const char* when) {
        for (int i = 0; i < kPaneCount; ++i) {
            SCOPED_TRACE(std::string(when) + ", pane " + std::to_string(i));
            const StatusPane* pane = window->pane(i);
            const QString shown = pane->shownText();
            EXPECT_LE(pane->fontMetrics().horizontalAdvance(shown), pane->textWidth());
            if (shown != pane->text()) {
                EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
                // chopped(1) drops the "…", which is a single character.
                EXPECT_TRUE(pane->text().startsWith(shown.chopped(1)));
                EXPECT_TRUE(pane->toolTip().startsWith(pane->text()));
            }
        }
    };
    check("the form's size");
    // Makes sure that the check above met at least one text that was really cut.
    EXPECT_NE(window->pane(kProcessedPane)->shownText(), window->pane(kProcessedPane)->text());
    // The folder's own words stay in the tooltip after the whole text.
    EXPECT_TRUE(window->pane(kLoadStatePane)->toolTip().contains(QStringLiteral("nowhere")));

    // A wider window gives the last pane the room for its whole text.
    window->resize(window->width() + 400, window->height());
    // Lets the window lay out its panes at the new width before they are measured.
    QApplication::processEvents();
    check("wider");
    EXPECT_EQ(window->pane(kProcessedPane)->shownText(), window->pane(kProcessedPane)->text());
    // With the text shown whole, the tooltip no longer repeats it.
    EXPECT_FALSE(
        window->pane(kProcessedPane)->toolTip().startsWith(window->pane(kProcessedPane)->text()));
}

TEST_F(WiringTest, ASampleWithoutALabelAsksForOne) {
    // Nothing stands before the underscore, so the label is empty. The second step tries to save
    // it and is held back.
    addSample("_1.png", 1);
    load();
    next();
    next();
    EXPECT_EQ(paneText(kProcessedPane), "✗ 无标签 — F2 输入");
    EXPECT_TRUE(outputs().empty());
}

TEST_F(WiringTest, AnEditorClosedUnchangedKeepsTheLabelsBytes) {
    // The byte FF is not valid UTF-8 and does not survive a trip through the editor's text, so an
    // unchanged text must not be written back to the label. The b stands apart because it is a hex
    // digit and would be read as part of the escape.
    const Bytes source = addSample(
        "a\xFF"
        "b_1.png",
        1);
    load();
    next();
    window->openLabelEditor();
    ASSERT_TRUE(window->labelEditor()->isVisible());
    QTest::keyClick(window->labelEditor(), Qt::Key_Return);
    EXPECT_FALSE(window->labelEditor()->isVisible());
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("a\xFF"
                                                             "b",
                                                             source)});
}

TEST_F(WiringTest, TheSamePictureUnderAnotherLabelIsSaid) {
    const Bytes source = addSample("ab_1.png", 1);
    // Equal bytes give an equal digest, which is how the picture is found to be saved already as
    // ab.
    run.write("samples/cd_2.png", source);
    load();
    next();
    next();
    EXPECT_EQ(paneText(kProcessedPane), "✗ 同一图片另有标签 ab");
    EXPECT_TRUE(window->pane(kProcessedPane)
                    ->toolTip()
                    .contains(QString::fromStdString(outputName("ab", source))));
}

TEST_F(WiringTest, ProposalsAreMarkedAndTheKeysJumpAndAccept) {
    // Attached before load(), so that the engine gets to work on the samples being loaded.
    session->setAdvisor(&engine);
    const Bytes first = addSample("ab_1.png", 1);
    const Bytes second = addSample("bq_2.png", 2);
    const Bytes third = addSample("cd_3.png", 3);
    load();
    QElapsedTimer timer;
    timer.start();
    // qWait() runs the event loop, through which the engine's results reach the session. The limit
    // keeps a stuck engine from hanging the test.
    while (session->suggestions().busy() && timer.elapsed() < 60000) {
        QTest::qWait(5);
    }
    EXPECT_EQ(paneText(kLoadStatePane), "待查 1");
    QPushButton* focus = named("按钮8");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Right);
    // The file says "ab": the proposed capital is already on the button, and only the marks
    // checked below tell that it was changed.
    EXPECT_EQ(captions(), (Captions{"A", "b", "", "", "", ""}));
    const QPushButton* changed = window->characterButton(0);
    EXPECT_TRUE(changed->font().underline());
    EXPECT_NE(changed->palette().color(QPalette::ButtonText),
              QApplication::palette().color(QPalette::ButtonText));
    EXPECT_TRUE(changed->toolTip().contains(QStringLiteral("99.9%")));
    EXPECT_FALSE(window->characterButton(1)->font().underline());

    QTest::keyClick(focus, Qt::Key_S);  // the doubtful sample; the one left is saved
    EXPECT_EQ(session->position(), 2);
    // The doubtful letter is the q in "bq"; its colour sets it apart from an ordinary caption.
    EXPECT_NE(window->characterButton(1)->palette().color(QPalette::ButtonText),
              QApplication::palette().color(QPalette::ButtonText));

    // Accepts the samples the engine is sure of, here cd as Cd. Ab was already saved when S left
    // it, and the doubtful bq is not written.
    QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(outputs(),
              (std::vector<std::string>{outputName("Ab", first), outputName("Cd", third)}));
    EXPECT_EQ(session->position(), 2);  // accepting does not move

    // Shift+→ is S too. The first after accepting is a spot check of an accepted sample; the
    // doubtful one it leaves is saved as shown.
    QTest::keyClick(focus, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(session->spotCheckOnDisplay());
    EXPECT_NE(session->position(), 2);
    EXPECT_TRUE(fs::exists(run.path() / "samples_new" / outputName("Bq", second)));
    EXPECT_TRUE(paneText(kProcessedPane).ends_with("抽查"));
    // A letter found wrong there: nothing is left to check, and nothing counts as sure.
    QTest::keyClick(focus, Qt::Key_1);
    QTest::keyClick(focus, Qt::Key_S);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().second, "没有待查的样本了");
    EXPECT_EQ(paneText(kLoadStatePane), "待查 0");
    // The tooltip counts the spot check as none right and one wrong, because the letter was
    // changed there.
    EXPECT_NE(window->pane(kLoadStatePane)->toolTip().toStdString().find("0 张无误，1 张有错"),
              std::string::npos);
    // Once a sure letter has been found wrong, accepting is refused with a message.
    QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(messages.back().second.starts_with("抽查发现有把握的字母出错"));
}

// While the engine refreshes, the keys still work from the verdicts of the model in use.
TEST_F(WiringTest, TheKeysJumpAndAcceptWhileTheEngineRefreshes) {
    session->setAdvisor(&engine);
    // One sample more than the saves a refresh takes, because the first step only shows a sample
    // and saves nothing.
    for (std::size_t i = 0; i < kRetrainEvery + 1; ++i) {
        addSample("ab_" + std::to_string(i) + ".png", static_cast<int>(i));
    }
    // Seeds well away from those of the loop: the same picture under two labels would be refused.
    addSample("bq_1.png", 100);
    const Bytes sure = addSample("cd_1.png", 101);
    load();
    QElapsedTimer timer;
    timer.start();
    while (session->suggestions().busy() && timer.elapsed() < 60000) {
        QTest::qWait(5);
    }
    // Set only after the first round has ended, so that the refresh is what stops in training, not
    // the first learning.
    engine.hold(test::StandInAdvisor::Phase::Training);
    for (std::size_t i = 0; i <= kRetrainEvery; ++i) {
        next();  // the fiftieth save starts the refresh
    }
    // The timer still runs from the load, so both waits together share the 60 seconds.
    while (engine.held != test::StandInAdvisor::Phase::Training && timer.elapsed() < 60000) {
        QTest::qWait(5);
    }
    ASSERT_TRUE(session->suggestions().learningPercent().has_value());
    QPushButton* focus = named("按钮8");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_S);
    EXPECT_EQ(session->display()->name, "bq_1.png");
    QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(messages.empty());
    // cd was never on display: the accept key wrote it from the verdict the engine had given
    // before the refresh.
    EXPECT_TRUE(fs::exists(run.path() / "samples_new" / outputName("Cd", sure)));
    // Lets the held engine go on, so that it can finish when the test ends.
    engine.release();
}

TEST_F(WiringTest, TheLoadPaneSaysWhyTheEngineProposesNothingOrWhatFailed) {
    addSample("ab_1.png", 1);
    const QColor normal = paneTextColour(kLoadStatePane);
    // An empty `tip` means that no failure is expected. In the last case the model works but could
    // not be stored, so the text looks ordinary and only the colour and the tooltip tell of the
    // failure.
    const struct {
        const char* name;
        bool makesModel;
        assist::TrainingFailure failure;
        std::string text;
        QString tip;  // what the tooltip says of the failure
    } cases[] = {
        {"waiting for corrections", false, {}, "再存 50 张", {}},
        {"no model",
         false,
         {assist::TrainingProblem::noPictures, {}, 0},
         "✗ 学习失败",
         QStringLiteral("建议引擎：没有能读取的、标签只含字母和数字的图片")},
        {"model not saved",
         true,
         {assist::TrainingProblem::cannotSave, "/m/case-model.pt", ENOSPC},
         "待查 0",
         QStringLiteral("建议引擎：无法保存模型 /m/case-model.pt（%1）").arg(systemWords(ENOSPC))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->setAdvisor(nullptr);  // forgets the set, so each case starts afresh
        session->setAdvisor(&engine);
        // Both are set before load() so that they are in place when the engine starts on the
        // samples.
        engine.makesModel = c.makesModel;
        engine.failure = c.failure;
        load();
        QElapsedTimer timer;
        timer.start();
        while (session->suggestions().busy() && timer.elapsed() < 60000) {
            QTest::qWait(5);
        }
        EXPECT_EQ(paneText(kLoadStatePane), c.text);
        // The colour must differ in exactly those cases that have a failure to explain.
        EXPECT_EQ(paneTextColour(kLoadStatePane) != normal, !c.tip.isEmpty());
        if (!c.tip.isEmpty()) {
            EXPECT_TRUE(window->pane(kLoadStatePane)->toolTip().contains(c.tip))
                << window->pane(kLoadStatePane)->toolTip().toStdString();
        }
    }
}

TEST_F(WiringTest, WithoutAnEngineTheKeysSayWhatItWouldAdd) {
    addSample("ab_1.png", 1);
    load();
    QPushButton* focus = named("按钮8");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_S);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].second.find("sorvane-assist"), std::string::npos);
    // Without an engine the key explains itself and does not step.
    EXPECT_EQ(session->position(), 0);
}

// The window may go at any moment of the work: the walk and the engine stop with it, and nothing
// they queued for it runs afterwards.
TEST_F(WiringTest, TheWindowCanGoAtAnyMomentOfTheWork) {
    using Phase = test::StandInAdvisor::Phase;
    const struct {
        const char* name;
        Phase phase;  // where the engine waits when the window goes; None: the walk runs
    } cases[] = {
        {"during the walk", Phase::None},
        {"during training", Phase::Training},
        {"during judging", Phase::Judging},
        {"during a relearning", Phase::Relearning},
    };
    for (int i = 0; i < 500; ++i) {
        run.write("samples/ab_" + std::to_string(i) + ".png", std::string("not read as a picture"));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->setAdvisor(nullptr);  // forgets the set, so each case starts afresh
        session->setAdvisor(&engine);
        engine.relearnWorthwhile = c.phase == Phase::Relearning;
        // Set before the click, so that the engine cannot run past the phase it should wait in.
        engine.hold(c.phase);
        // The case before destroyed the window; the session lives on and gets a new one.
        if (!window) {
            window = std::make_unique<MainWindow>(*session);
            window->show();
        }
        named("按钮_载入")->click();
        QElapsedTimer timer;
        timer.start();
        // Without a phase to wait for, the loop ends at once and the window goes right after the
        // click.
        while (c.phase != Phase::None && engine.held != c.phase && timer.elapsed() < 60000) {
            QTest::qWait(5);
        }
        ASSERT_EQ(engine.held.load(), c.phase);
        // Judging waits inside the engine's advice, which no stop reaches: let it go soon after.
        std::jthread releaser;
        if (c.phase == Phase::Judging) {
            releaser = std::jthread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                engine.release();
            });
        }
        // Destroys the window in the middle of the work. It has to stop the work itself, since the
        // engine is still held in the chosen phase.
        window.reset();
        // Assigning an empty jthread joins the old one, so its release() is over before the next
        // lines run.
        releaser = {};
        // Frees an engine that is still held, so that the next case can set a phase of its own.
        engine.release();
        QTest::qWait(20);  // anything still queued would run now
        EXPECT_FALSE(session->suggestions().busy());
    }
}

}  // namespace
}  // namespace sorvane
