/*
 * Drives the main window through its widgets and compares geometry, texts, drawn pixels and the
 * stored resume point with fixed expectations. The kForm table gives the layout at the form's size
 * and serves both the start-up check and the check after a resize and back. Two helpers turn a
 * widget into something comparable: its text, or the extent of what it draws. Tests that need
 * samples write them under the run directory first, click the load button and call settle() before
 * they read any result. Closing the window is what stores the resume point and the window's place,
 * so those checks come after close().
 */
#include <QBuffer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <filesystem>

#include "app/launch.h"
#include "app/picture_box.h"
#include "window_fixture.h"

namespace sorvane {
namespace {

using test::WindowTest;

// One row of the expected form. The rect is in window coordinates at the form's size of 435 x 398,
// and focusStop is false only where the focus policy must be Qt::NoFocus. Row order matters,
// because row i is compared with the i-th child that carries a kind.
struct Component {
    const char* name;
    const char* kind;
    QRect rect;
    const char* text;
    const char* tag;
    bool focusStop;
};

// The form, in component order.
const Component kForm[] = {
    {"按钮_清除断点", "按钮", {368, 15, 64, 33}, "清除断点", "0", true},
    {"按钮1", "按钮", {104, 305, 104, 40}, "上一张", "0", true},
    {"状态条1", "状态条", {0, 378, 435, 20}, "", "", false},
    {"编辑框_样本路径", "编辑框", {68, 16, 212, 32}, "", "", true},
    {"标签1", "标签", {8, 24, 72, 16}, "样本路径：", "", false},
    {"按钮8", "按钮", {251, 306, 104, 40}, "下一张", "0", true},
    {"按钮7", "按钮", {24, 215, 40, 40}, "", "7", true},
    {"按钮6", "按钮", {92, 215, 40, 40}, "", "6", true},
    {"按钮5", "按钮", {159, 215, 40, 40}, "", "5", true},
    {"按钮4", "按钮", {229, 215, 40, 40}, "", "3", true},
    {"按钮3", "按钮", {296, 215, 40, 40}, "", "4", true},
    {"按钮2", "按钮", {363, 215, 40, 40}, "", "2", true},
    {"按钮_载入", "按钮", {288, 15, 72, 33}, "载入", "0", true},
    {"图片框1", "图片框", {22, 66, 386, 112}, "", "", false},
};

// Tries each widget class in turn. A widget that is none of them, such as the status bar, gives a
// null QString, which converts to the empty string its table row expects.
QString textOf(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return button->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    return {};
}

TEST_F(WindowTest, ComponentsFollowTheFormInOrder) {
    // The form's components carry their kind; the label editor, hidden until F2, does not.
    std::vector<QWidget*> components;
    // children() follows the order in which the children were added, and raise() or lower() on a
    // child changes it, so either would break the match with the table. Children that are not
    // widgets fail the cast and are passed over.
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->property("kind").isValid()) {
            components.push_back(widget);
        } else if (widget) {
            EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
        }
    }
    // This has to be an ASSERT: with more components than rows, the loop below would read past the
    // end of kForm.
    ASSERT_EQ(components.size(), std::size(kForm));
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& expected = kForm[i];
        QWidget* widget = components[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(widget->objectName().toStdString(), expected.name);
        EXPECT_EQ(widget->property("kind").toString().toStdString(), expected.kind);
        EXPECT_EQ(widget->geometry(), expected.rect);
        EXPECT_EQ(textOf(widget).toStdString(), expected.text);
        EXPECT_EQ(widget->property("tag").toString().toStdString(), expected.tag);
        EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, expected.focusStop);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_TRUE(widget->isEnabled());
    }
}

TEST_F(WindowTest, CharacterButtonsRunLeftToRightWithTheirOwnFont) {
    // The numbers in the names fall from 7 to 2 while the index rises from 0 to 5. Starting left
    // at -1 lets the first button sit at any x from 0 up, and each later one must lie strictly
    // further right.
    const char* expected[] = {"按钮7", "按钮6", "按钮5", "按钮4", "按钮3", "按钮2"};
    int left = -1;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        QPushButton* character = window->characterButton(i);
        EXPECT_EQ(character->objectName().toStdString(), expected[i]);
        EXPECT_GT(character->x(), left);
        left = character->x();
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        const QFont font = button->font();
        // A tag other than "0" singles out the six character buttons; the remaining buttons must
        // keep the application font unchanged.
        if (button->property("tag").toString() != QStringLiteral("0")) {
            EXPECT_EQ(font.pixelSize(), 16);
            EXPECT_EQ(font.weight(), QFont::Normal);
            EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
            EXPECT_EQ(font.family(), QApplication::font().family());
        } else {
            EXPECT_EQ(font, QApplication::font());
        }
        // In a dialog, a default or auto-default button is clicked by Enter, so both properties
        // must be off.
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
}

TEST_F(WindowTest, WindowStartsAtTheFormSizeAndGrowsButNeverShrinksBelowIt) {
    EXPECT_EQ(window->windowTitle(), "Sorvane");
    EXPECT_EQ(window->size(), QSize(435, 398));
    EXPECT_EQ(window->minimumSize(), QSize(435, 398));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(48, 48)));
    EXPECT_EQ(window->windowIcon().pixmap(48).toImage(), applicationIcon().pixmap(48).toImage());
    window->resize(600, 600);
    EXPECT_EQ(window->size(), QSize(600, 600));
    // 300 x 200 is below the minimum in both directions, so the resize is held at 435 x 398.
    window->resize(300, 200);
    EXPECT_EQ(window->size(), QSize(435, 398));
}

// The box that holds every pixel of the picture box's drawing area unlike its face colour, in the
// box's coordinates.
QRect drawnExtent(PictureBox* box) {
    // The extent starts as a null rectangle, which a union ignores, and grows by one pixel at a
    // time. The grabbed image starts at the area's corner, so the result is moved back by that
    // corner at the end. Picture pixels in the face colour do not count, and with nothing drawn
    // the size is 0 x 0.
    const QRect area = box->contentsRect();
    const QImage image = box->grab(area).toImage();
    const QColor background = box->palette().color(QPalette::Window);
    QRect extent;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background) {
                extent |= QRect(x, y, 1, 1);
            }
        }
    }
    return extent.translated(area.topLeft());
}

TEST_F(WindowTest, ALargerWindowGivesTheRoomToThePictureAreaAndTheFittedView) {
    // A 160 x 60 captcha: 2x does not fit the form's area (120 > 110 high).
    QImage captcha(160, 60, QImage::Format_RGB32);
    captcha.fill(QColor(20, 90, 160));
    for (int x = 0; x < 160; x += 2) {
        // Every second column gets one yellow pixel, for example at (0, 0) and (2, 2), while (159,
        // 59) stays blue. The pixel checks further down therefore meet both colours.
        captcha.setPixelColor(x, x % 60, QColor(250, 250, 0));
    }
    std::filesystem::create_directories(run.path() / "samples");
    ASSERT_TRUE(captcha.save(QString::fromStdString(run.str() + "/samples/Ab3x_1.png"), "PNG"));
    named("按钮_载入")->click();
    settle();
    named("按钮8")->click();
    named("按钮8")->setFocus();
    QTest::keyClick(named("按钮8"), Qt::Key_Z);
    PictureBox* box = window->pictureBox();
    ASSERT_TRUE(box->fitted());
    // The drawing area is 384 x 110 inside the frame. Height is the limit: 110 / 60 is about 1.83,
    // and 160 times that gives 293.
    EXPECT_EQ(drawnExtent(box).size(), QSize(293, 110));

    window->resize(900, 700);  // 465 wider, 302 higher
    EXPECT_EQ(box->geometry(), QRect(22, 66, 386 + 465, 112 + 302));
    // The path box takes the extra width but keeps its height, and the two buttons to its right
    // move by the full 465.
    EXPECT_EQ(window->folderEdit()->geometry(), QRect(68, 16, 212 + 465, 32));
    EXPECT_EQ(named("按钮_载入")->geometry(), QRect(288 + 465, 15, 72, 33));
    EXPECT_EQ(named("按钮_清除断点")->geometry(), QRect(368 + 465, 15, 64, 33));
    // The character row and the steps stay centred under the picture area, as far below it.
    EXPECT_EQ(window->characterButton(0)->geometry(), QRect(24 + 232, 215 + 302, 40, 40));
    // 232 is half of the extra 465, rounded down.
    EXPECT_EQ(window->characterButton(5)->geometry(), QRect(363 + 232, 215 + 302, 40, 40));
    EXPECT_EQ(named("按钮1")->geometry(), QRect(104 + 232, 305 + 302, 104, 40));
    EXPECT_EQ(named("按钮8")->geometry(), QRect(251 + 232, 306 + 302, 104, 40));
    EXPECT_EQ(window->findChild<QStatusBar*>()->geometry(), QRect(0, 680, 900, 20));
    // Only the last pane grows: it still starts at 330 and fills the rest of the bar.
    QLabel* last = window->pane(kProcessedPane);
    EXPECT_EQ(last->mapTo(window.get(), QPoint(0, 0)).x(), 330);
    EXPECT_EQ(last->width(), 900 - 330);

    // The fitted view uses the room: 5x, a whole factor, crisp and centred in 849 x 412.
    const QRect drawn = drawnExtent(box);
    // Width is the limit here: 849 / 160 is about 5.3 and 412 / 60 about 6.9, so the factor drops
    // to 5.
    EXPECT_EQ(drawn.size(), QSize(800, 300));
    // The margins are (849 - 800) / 2, rounded down to 24, and (412 - 300) / 2 = 56; the added 1
    // is the frame.
    EXPECT_EQ(drawn.topLeft(), QPoint(1 + 24, 1 + 56));
    EXPECT_EQ(box->drawnFrame().size(), QSize(800, 300));
    const QImage shown = box->grab().toImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(2, 2), QPoint(159, 59)}) {
        // These are opposite corners of the 5 x 5 block that one picture pixel becomes, so
        // smoothing between neighbouring pixels would show up here.
        for (const QPoint within : {QPoint(0, 0), QPoint(4, 4)}) {
            EXPECT_EQ(shown.pixelColor(drawn.topLeft() + at * 5 + within), captcha.pixelColor(at));
        }
    }

    // Back at the form's size, every component is where the form puts it.
    window->resize(435, 398);
    for (const Component& expected : kForm) {
        QWidget* widget = window->findChild<QWidget*>(QString::fromUtf8(expected.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), expected.rect) << expected.name;
    }
    EXPECT_EQ(drawnExtent(box).size(), QSize(293, 110));
}

TEST_F(WindowTest, SizeAndPlaceAreRememberedWhenTheyFitAScreen) {
    window->resize(520, 450);
    window->move(30, 40);
    window->close();
    {
        MainWindow next(*session);
        EXPECT_EQ(next.size(), QSize(520, 450));
        // The picture box takes all the growth: 520 - 435 = 85 and 450 - 398 = 52.
        EXPECT_EQ(next.pictureBox()->size(), QSize(386 + 85, 112 + 52));
    }
    // A screen that went away: the saved place lies outside every screen there is now.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->show();
    // Being 200 pixels larger than the primary screen's free area each way, this size cannot fit
    // there, so the next window must fall back to the form's size.
    window->resize(screen.width() + 200, screen.height() + 200);
    window->close();
    MainWindow next(*session);
    EXPECT_EQ(next.size(), QSize(435, 398));
}

TEST_F(WindowTest, StatusPanesStartWithTheirTextsAtTheirEdges) {
    const char* initial[] = {"载入状态：", "未载入", "总样本", "0", "已处理", "0"};
    // Each pane begins where the one before it ends, so pane 2 spans 150 to 200, and the last ends
    // at the window width. Both arrays hold six entries, which kPaneCount must not exceed.
    const int rightEdges[] = {70, 150, 200, 280, 330, 435};
    for (int i = 0; i < kPaneCount; ++i) {
        QLabel* pane = window->pane(i);
        EXPECT_EQ(paneText(i), initial[i]) << i;
        EXPECT_EQ(pane->frameShadow(), QFrame::Sunken);
        // A pane's own position is relative to its parent, so it is mapped to the window first.
        // The edge is taken as x plus width because QRect::right() is one less.
        const QRect inWindow(pane->mapTo(window.get(), QPoint(0, 0)), pane->size());
        EXPECT_EQ(inWindow.x() + inWindow.width(), rightEdges[i]) << i;
        EXPECT_EQ(inWindow.x(), i == 0 ? 0 : rightEdges[i - 1]) << i;
    }
    EXPECT_FALSE(window->findChild<QStatusBar*>()->isSizeGripEnabled());
}

TEST_F(WindowTest, PictureSitsTopLeftClippedOnTheFaceColour) {
    PictureBox* box = window->pictureBox();
    EXPECT_EQ(box->contentsRect(), QRect(1, 1, 384, 110));
    // A picture larger than the drawing area, one pixel colour per quadrant.
    QImage picture(500, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 500; ++x) {
            // The red part is exactly as large as the drawing area, so scaling or centring the
            // picture would bring blue to the far corner. Box pixel (384, 110) shows picture pixel
            // (383, 109).
            if (x >= 384 || y >= 110) {
                picture.setPixel(x, y, qRgb(0, 0, 255));  // only this part lies outside
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    box->setPictureBytes(std::vector<std::uint8_t>(png.begin(), png.end()));
    const QImage shown = box->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(386, 112));
    for (const QPoint inside : {QPoint(1, 1), QPoint(384, 110), QPoint(200, 50)}) {
        EXPECT_EQ(shown.pixelColor(inside), QColor(Qt::red)) << inside.x() << "," << inside.y();
    }

    // A small picture leaves the face colour around it.
    QImage small(10, 5, QImage::Format_RGB32);
    small.fill(Qt::green);
    png.clear();
    // The buffer is still open at the end of the first PNG. Without going back to 0, the second
    // one would be written behind a gap and not start with its signature.
    buffer.seek(0);
    small.save(&buffer, "PNG");
    box->setPictureBytes(std::vector<std::uint8_t>(png.begin(), png.end()));
    const QImage shownSmall = box->grab().toImage();
    EXPECT_EQ(shownSmall.pixelColor(1, 1), QColor(Qt::green));
    // Behind the 1-pixel frame the picture covers x 1 to 10 and y 1 to 5, so 11 and 6 are the
    // first background positions.
    EXPECT_EQ(shownSmall.pixelColor(10, 5), QColor(Qt::green));
    EXPECT_EQ(shownSmall.pixelColor(11, 1), box->palette().color(QPalette::Window));
    EXPECT_EQ(shownSmall.pixelColor(1, 6), box->palette().color(QPalette::Window));

    // Text bytes are no picture: background only, no message.
    const std::string text = "not a picture at all";
    box->setPictureBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_TRUE(box->currentFrame().isNull());
    EXPECT_EQ(box->grab().toImage().pixelColor(1, 1), box->palette().color(QPalette::Window));
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, EscapeClosesFromAnyComponentLikeTheCloseButton) {
    run.write("breakpoint.txt", std::string("3"));
    for (QWidget* focus :
         std::initializer_list<QWidget*>{named("按钮8"), window->folderEdit(), named("按钮7")}) {
        // Each round ends with the window closed, so it has to be shown and active again before a
        // component can take the focus.
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible()) << focus->objectName().toStdString();
        EXPECT_EQ(resumeFile(), "3");  // nothing loaded: the stored value stays
    }
    // With a modifier it is not the close key.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(named("按钮8"), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, ClearThenCloseWritesZero) {
    run.write("breakpoint.txt", std::string("9"));
    // The content is no picture, yet the file still counts as a sample, as the processed pane
    // shows.
    run.write("samples/ab_1.png", std::string("x"));
    named("按钮_载入")->click();
    settle();
    EXPECT_EQ(paneText(kProcessedPane), "1");  // 9 of a list of one counts as the last
    named("按钮_清除断点")->click();
    EXPECT_EQ(session->position(), 0);
    EXPECT_EQ(paneText(kProcessedPane), "0");
    window->close();
    EXPECT_EQ(resumeFile(), "0");
}

TEST_F(WindowTest, AResumePointThatCannotBeWrittenAtCloseIsReported) {
    // An empty folder is enough, but the load itself is needed: closing with nothing loaded leaves
    // the stored value alone, and no write would be tried.
    std::filesystem::create_directories(run.path() / "samples");
    named("按钮_载入")->click();
    settle();
    // A directory with something in it now holds the file's name, so it can neither be opened for
    // writing nor replaced by a file.
    std::filesystem::create_directories(run.path() / "breakpoint.txt" / "in-the-way");
    testing::internal::CaptureStderr();
    window->close();
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("resume point"), std::string::npos);
    // The count is asserted first because messages[0] must exist for the next check.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].second.find("断点保存失败"), std::string::npos);
}

TEST_F(WindowTest, NothingIsReadOrScannedAtStartUp) {
    EXPECT_EQ(session->state().samples.size(), 0);
    EXPECT_EQ(session->position(), 0);
    EXPECT_FALSE(std::filesystem::exists(run.path() / "samples_new"));
    EXPECT_EQ(paneText(kLoadStatePane), "未载入");
}

}  // namespace
}  // namespace sorvane
