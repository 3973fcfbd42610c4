// The interface language: the Chinese texts as they always were for every locale but English, and
// English everywhere the user reads for an English locale. The translator is installed in this
// process as start-up installs it, so no system locale needs to be present.
#include "app/interface_language.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "app/command_texts.h"
#include "app/picture_box.h"
#include "app/problem_texts.h"
#include "labelling/session_fixture.h"
#include "window_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

TEST(InterfaceLanguage, EnglishOnlyForEnglishLocales) {
    // C counts as not English: Qt gives it a language value of its own. The region makes no
    // difference, as en, en_US and en_GB show.
    const struct {
        const char* name;
        bool english;
    } cases[] = {
        {"en_US", true},  {"en_GB", true}, {"en", true},     {"zh_CN", false},
        {"zh_TW", false}, {"C", false},    {"de_DE", false}, {"fr", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QLocale locale(QString::fromUtf8(c.name));
        EXPECT_EQ(wantsEnglish(locale), c.english);
        // The language holds as long as this object lives. It ends with each turn of the loop, so
        // no row sees the translation of the one before.
        const InterfaceLanguage language(locale);
        EXPECT_EQ(language.translated(), c.english);
        // The Chinese text is itself the key of the translation, so it is what comes back when no
        // translator is installed.
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "下一张").toStdString(),
                  c.english ? "Next" : "下一张");
    }
    // Gone with the object: the next window is Chinese again.
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "下一张").toStdString(), "下一张");
}

// Chinese and Han punctuation: what no English text may hold.
bool hasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The first range takes in Han punctuation and ideographs, the second the full-width forms
        // such as the colon in “样本路径：”. Curly quotes, arrows, the ellipsis and the ✗ mark lie
        // outside both, so English texts may use them.
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// Each reason's words in each interface language: the Chinese texts the window has always shown,
// and their English.
template <typename Reason>
struct Words {
    // The enum type is the parameter, so one shape of table serves several kinds of reason.
    Reason reason;
    const char* chinese;
    const char* english;
};

// The test walks these rows and not the enum, so a new reason is covered only once it has a row
// here.
const Words<LabelProblem> kLabelWords[] = {
    {LabelProblem::None, "", ""},
    {LabelProblem::Empty, "标签不能为空", "The label cannot be empty"},
    {LabelProblem::Underscore, "标签不能含“_”", "The label cannot hold “_”"},
    {LabelProblem::Slash, "标签不能含“/”", "The label cannot hold “/”"},
    {LabelProblem::ControlCharacter, "标签不能含控制字符",
     "The label cannot hold a control character"},
    {LabelProblem::TooLong, "标签过长", "Label too long"},
};

// None has empty words in both languages: no problem, nothing to show.
const Words<LoadReport::Problem> kLoadWords[] = {
    {LoadReport::Problem::None, "", ""},
    {LoadReport::Problem::Missing, "文件夹不存在", "No such folder"},
    {LoadReport::Problem::NotAFolder, "不是文件夹", "Not a folder"},
    {LoadReport::Problem::NoPermission, "无权读取", "No permission"},
    {LoadReport::Problem::Unreadable, "无法读取", "Unreadable"},
};

// With the command line's words (English in every locale) in a column of their own.
const struct SaveWords {
    // The members chinese and english are named as in Words, so the same comparison in the test
    // takes rows of either type.
    SaveProblem reason;
    const char* chinese;
    const char* english;
    const char* command;
} kSaveWords[] = {
    {SaveProblem::None, "", "", ""},
    {SaveProblem::NoDigest, "MD5不可用", "No MD5", "no MD5"},
    {SaveProblem::NotAPicture, "无法解码", "Cannot decode", "cannot decode"},
    {SaveProblem::DiskFull, "磁盘已满", "Disk full", "disk full"},
    {SaveProblem::QuotaExceeded, "超出配额", "Over quota", "over quota"},
    {SaveProblem::FileTooLarge, "文件过大", "File too large", "file too large"},
    {SaveProblem::AccessDenied, "无权写入", "No write permission", "no write permission"},
    {SaveProblem::ReadOnly, "只读磁盘", "Read-only disk", "read-only disk"},
    {SaveProblem::NameTaken, "名称被占用", "Name taken", "name taken"},
    {SaveProblem::InputOutput, "读写错误", "I/O error", "I/O error"},
    {SaveProblem::NameTooLong, "标签过长", "Label too long", "label too long"},
    {SaveProblem::Other, "写入失败", "Write failed", "write failed"},
};

// These are the causes a user sees when a sample cannot be shown, as opposed to when it cannot be
// saved.
const Words<imaging::DecodeError> kDecodeWords[] = {
    {imaging::DecodeError::NotAPicture, "不是图片", "Not a picture"},
    {imaging::DecodeError::Truncated, "文件不完整", "File cut short"},
    {imaging::DecodeError::TooLarge, "图片过大", "Picture too large"},
    {imaging::DecodeError::Unsupported, "格式不支持", "Unsupported format"},
    {imaging::DecodeError::Corrupt, "文件损坏", "File damaged"},
};

const Words<SessionMessage> kMessageWords[] = {
    {SessionMessage::EndOfList, "没有图片了", "No more pictures"},
};

TEST(ProblemTexts, EachReasonHasItsWordsInEachLanguage) {
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        // Lives for one turn of the loop, so each language is tested on its own.
        const InterfaceLanguage language(english ? QLocale(QLocale::English)
                                                 : QLocale(QLocale::Chinese));
        // A generic lambda, as the tables differ in type. On failure it prints the Chinese words,
        // which identify the row in both passes.
        const auto expect = [english](const QString& shown, const auto& words) {
            EXPECT_EQ(shown.toStdString(), english ? words.english : words.chinese)
                << words.chinese;
        };
        for (const auto& words : kLabelWords) {
            expect(labelProblemText(words.reason), words);
        }
        for (const auto& words : kLoadWords) {
            expect(loadProblemText(words.reason), words);
        }
        for (const auto& words : kSaveWords) {
            expect(saveProblemText(words.reason), words);
        }
        for (const auto& words : kDecodeWords) {
            expect(decodeErrorText(words.reason), words);
        }
        for (const auto& words : kMessageWords) {
            expect(sessionMessageText(words.reason), words);
        }
        EXPECT_EQ(messageTitle().toStdString(), english ? "Notice" : "系统提示");
        for (const auto problem :
             {SampleProblem::Unreadable, SampleProblem::NoLabel, SampleProblem::LabelTooLong}) {
            // The error number goes with the problem because a file that cannot be read has a
            // cause of its own; EACCES stands for a missing permission.
            const PaneNotice notice = sampleProblemNotice(problem, EACCES);
            // The two must differ: with English on, no Chinese may be found, and with it off, some
            // must be.
            EXPECT_NE(hasChinese(notice.text), english);
            EXPECT_NE(hasChinese(notice.tip), english);
        }
        EXPECT_TRUE(sampleProblemNotice(SampleProblem::None, 0).text.isEmpty());
    }
}

TEST(ProblemTexts, TheCommandLineSaysEachReasonInEnglish) {
    // No translator is installed here, and none is needed: these words do not depend on the
    // interface language.
    for (const SaveWords& words : kSaveWords) {
        EXPECT_STREQ(englishText(words.reason), words.command) << words.chinese;
    }
    using Kind = ExportProblem::Kind;
    // Each problem is a kind, a path and an error number, 0 where the system gave no cause. The
    // endings “Permission denied” and “No space left on device” are the system's texts for EACCES
    // and ENOSPC.
    const struct {
        ExportProblem problem;
        const char* text;
    } exports[] = {
        {{Kind::None, "/r", 0}, ""},
        {{Kind::NoOutputFolder, "/r", 0}, "no samples_new folder in /r"},
        {{Kind::Unlistable, "/r/samples_new", EACCES},
         "cannot read /r/samples_new: Permission denied"},
        {{Kind::PrefixNotUtf8, "/r/samples_new", 0},
         "the path from the label file to /r/samples_new is not UTF-8"},
        {{Kind::NotARegularFile, "/dev/null", 0}, "cannot write /dev/null: not a regular file"},
        {{Kind::Unwritable, "/x/labels.tsv", ENOSPC},
         "cannot write /x/labels.tsv: No space left on device"},
    };
    for (const auto& e : exports) {
        EXPECT_EQ(englishText(e.problem), e.text);
    }
    // The window shows the same words inside its own, in either language.
    const InterfaceLanguage language((QLocale(QLocale::Chinese)));
    // Index 5 is the Unwritable row, so the order of the table matters here. Its text stays
    // English although the language is Chinese.
    EXPECT_EQ(exportProblemText(exports[5].problem).toStdString(), exports[5].text);
}

// A window made under a locale, with everything a user reads collected from it.
class LanguageTest : public test::WindowTest {
protected:
    // The interceptors set by textsOfEveryState refer to its local variables, so they must not be
    // left behind for the next test, and neither must the language.
    void TearDown() override {
        test::WindowTest::TearDown();
        setNumberInterceptor({});
        setQuestionInterceptor({});
        setSaveFileInterceptor({});
        language.reset();
    }
    // The order matters: the old window goes first, and the language is in place before the new
    // window is built and asks for its texts.
    void makeWindow(const QLocale& locale) {
        window.reset();
        language = std::make_unique<InterfaceLanguage>(locale);
        window = std::make_unique<MainWindow>(*session);
        window->show();
        window->activateWindow();
        // Keys and focus need an active window. This ASSERT only leaves makeWindow, though the
        // failure is still recorded for the test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Every caption, tooltip and status text on screen, the window title and the hint; the path
    // box's text is the user's, not ours.
    QStringList shownTexts() const {
        QStringList texts{window->windowTitle(), window->pictureBox()->hint(),
                          window->pictureBox()->toolTip()};
        // Finds descendants at any depth, hidden ones included, so a text counts even while its
        // widget is not showing.
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            texts.push_back(widget->toolTip());
            // Buttons and labels are the widgets whose captions are read. An edit box matches
            // neither, which keeps the user's own text out.
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                texts.push_back(button->text());
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                texts.push_back(label->text());
            }
        }
        // Menu entries are actions and not widgets, so the search above does not find them.
        for (QAction* action : window->recentMenu()->actions()) {
            texts.push_back(action->text());
        }
        return texts;
    }
    // Walks the window through the states that show a text of their own, collecting them all and
    // every message, question and dialog text on the way.
    QStringList textsOfEveryState() {
        QStringList texts = shownTexts();
        // Appends everything after each step. Repeats do no harm, as they are removed at the end.
        const auto collect = [&] { texts += shownTexts(); };
        const auto pressGoTo = [&] {
            // The focus is put on a button first, so that Ctrl+G is not sent to a text box that
            // had it before.
            named("按钮8")->setFocus();
            QTest::keyClick(named("按钮8"), Qt::Key_G, Qt::ControlModifier);
        };
        // Captured by reference: the number dialog answers with whatever this holds when it is
        // asked.
        int goTo = 1;
        // Stands in for the dialog, so nothing waits for a user, and records its label, which is
        // also a text to check.
        setNumberInterceptor([&](const std::string& label, int, int) {
            texts.push_back(QString::fromStdString(label));
            return std::optional<int>(goTo);
        });
        // Answers no to every question after recording it. The walk goes on using the window after
        // close().
        setQuestionInterceptor([&](const std::string& text) {
            texts.push_back(QString::fromStdString(text));
            return false;
        });
        // Records the filters and picks a file in a folder that is never created, so the export
        // below has to fail.
        setSaveFileInterceptor([&](const std::string&, const std::vector<std::string>& filters) {
            for (const std::string& filter : filters) {
                texts.push_back(QString::fromStdString(filter));
            }
            return std::optional<SaveFileChoice>(
                SaveFileChoice{elsewhere.str() + "/missing/labels.tsv", 0});
        });
        window->showRecentFolders();
        collect();
        window->recentMenu()->close();
        window->activateWindow();  // the closed menu leaves no window active
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A folder that does not exist, for the notice of a failed load.
        window->loadFolder(run.str() + "/nowhere");
        settle();
        collect();

        // Kept in a variable because its digest is needed below to foresee the name of the output.
        const test::Bytes picture = test::samplePicture(1);
        run.write("samples/aB3x_1.png", picture);
        run.write("samples/abcdefgh_2.png", test::samplePicture(2));
        // Nothing stands before the underscore, so this sample has no label.
        run.write("samples/_3.png", test::samplePicture(3));
        // The name is fine but the content cannot be decoded, which brings up the decoder's
        // notice.
        run.write("samples/cd_4.png", std::string("not a picture"));
        // The source name has 219 + 6 = 225 bytes and can be created. Its output would need 219 +
        // 1 + 32 + 4 = 256, one more than the 255 that common file systems allow, so the label is
        // too long.
        run.write("samples/" + std::string(219, 'q') + "_5.png", test::samplePicture(5));
        run.write("samples/zz_6.png", test::samplePicture(6));
        window->loadFolder(run.str() + "/samples");
        settle();
        collect();
        int labelled = 0;
        // The loop counts with goTo itself, so every press of Ctrl+G asks for the next of the six
        // samples.
        for (goTo = 1; goTo <= 6; ++goTo) {  // each sample's notice
            pressGoTo();
            collect();
            // Finds the position of the sample by the title, so the walk does not depend on how
            // the list is sorted.
            if (window->windowTitle().contains(QStringLiteral("aB3x_1"))) {
                labelled = goTo;
            }
        }
        window->exportLabelFile();  // fails: no such folder
        collect();
        window->openLabelEditor();
        // The underscore separates label and digest in an output's name, so the editor refuses it
        // and shows why.
        window->labelEditor()->setText(QStringLiteral("a_b"));
        QTest::keyClick(window->labelEditor(), Qt::Key_Return);
        collect();
        // Leaves the editor without taking the refused label, so that it does not affect the steps
        // below.
        QTest::keyClick(window->labelEditor(), Qt::Key_Escape);

        // A changed label that cannot be saved, and a close that asks about it.
        goTo = labelled;
        pressGoTo();
        // Switches the case of the first character: aB3x becomes AB3x, the label in the name built
        // next.
        window->characterButton(0)->click();
        const fs::path inTheWay = run.path() / "samples_new" / ("AB3x_" + md5Hex(picture) + ".bmp");
        // A directory already has the output's name, so the save fails with the name taken. It has
        // to be there before the next click, which saves.
        fs::create_directories(inTheWay);
        named("按钮8")->click();
        collect();
        // The changed label is still unsaved, so closing raises the question, which is answered
        // with no.
        window->close();
        // Saved now, but the resume point cannot be written after the step, nor at the close.
        fs::remove(inTheWay);
        fs::remove(run.path() / "breakpoint.txt");
        // A directory in place of the file, with another inside it, can be neither written as a
        // file nor removed as an empty one, so saving the resume point keeps failing.
        fs::create_directories(run.path() / "breakpoint.txt" / "in-the-way");
        named("按钮8")->click();
        collect();
        // The sixth sample is the last, so the step after it runs into the end of the list.
        goTo = 6;
        pressGoTo();
        named("按钮8")->click();  // the end of the list
        collect();
        window->close();
        // Read at the end, when the messages of all the steps have come in.
        for (const auto& [title, text] : messages) {
            texts.push_back(QString::fromStdString(title));
            texts.push_back(QString::fromStdString(text));
        }
        // Empty captions and repeats are dropped, so the size of the result counts different
        // texts.
        texts.removeAll(QString());
        texts.removeDuplicates();
        return texts;
    }

    // Held by pointer, so that a test can end one language and start another while the fixture
    // lives on.
    std::unique_ptr<InterfaceLanguage> language;
    test::TempDir elsewhere;
};

// The form's texts, and the tooltips that name keys, in each language.
struct Expected {
    // The object name used to find the widget. It is an identifier and not a shown text, so it is
    // Chinese in the English table too.
    const char* name;
    const char* text;
    const char* toolTip;
};

const Expected kChinese[] = {
    {"按钮_清除断点", "清除断点", "清除断点：从第一张重新计数（无快捷键，以免误按）"},
    {"按钮1", "上一张", "上一张（← / Page Up / A）"},
    {"按钮8", "下一张", "下一张：保存本张并显示下一张（→ / Page Down / D）"},
    {"按钮_载入", "载入", "载入（在样本路径框中按 Enter）"},
    {"标签1", "样本路径：", ""},
    {"按钮7", "", "切换大小写（1）；F2 或双击：编辑整个标签"},
    {"按钮_浏览", "…", "选择样本文件夹（Ctrl+O）"},
};

// Must have the same widgets in the same order as kChinese, because the test takes its row count
// from that table for both.
const Expected kEnglish[] = {
    {"按钮_清除断点", "Reset",
     "Reset: count again from the first sample (no key, so that it is never pressed by "
     "mistake)"},
    {"按钮1", "Previous", "Previous (← / Page Up / A)"},
    {"按钮8", "Next", "Next: save this sample and show the next one (→ / Page Down / D)"},
    {"按钮_载入", "Load", "Load (or Enter in the path box)"},
    {"标签1", "Samples:", ""},
    {"按钮7", "", "Switch the case (1); F2 or a double click: edit the whole label"},
    {"按钮_浏览", "…", "Choose a sample folder (Ctrl+O)"},
};

// One start-up locale and what the window must show under it. The C locale shares the Chinese
// table, since everything but English keeps those texts.
const struct LocaleCase {
    const char* what;
    QLocale locale;
    // A pointer to the first row, which no longer knows the length of its table.
    const Expected* form;
    std::vector<const char*> panes;
    const char* viewTip;
} kLocales[] = {
    {"en_US.UTF-8",
     QLocale(QLocale::English, QLocale::UnitedStates),
     kEnglish,
     {"Folder:", "Not loaded", "Total", "0", "Done", "0"},
     "Z: switch between the natural size and the magnified view"},
    {"zh_CN.UTF-8",
     QLocale(QLocale::Chinese, QLocale::China),
     kChinese,
     {"载入状态：", "未载入", "总样本", "0", "已处理", "0"},
     "Z：在原始大小与放大适配之间切换"},
    {"C",
     QLocale::c(),
     kChinese,
     {"载入状态：", "未载入", "总样本", "0", "已处理", "0"},
     "Z：在原始大小与放大适配之间切换"},
};

TEST_F(LanguageTest, TheFormSpeaksTheLocalesLanguage) {
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.what);
        makeWindow(c.locale);
        for (std::size_t i = 0; i < std::size(kChinese); ++i) {
            const Expected& expected = c.form[i];
            auto* widget = window->findChild<QWidget*>(QString::fromUtf8(expected.name));
            // Stops here if the widget is missing, as the lines below use the pointer.
            ASSERT_NE(widget, nullptr) << expected.name;
            // Stays empty for a widget that is neither button nor label, and for 按钮7, which shows
            // no character before a sample is loaded.
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text();
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->text();
            }
            EXPECT_EQ(text.toStdString(), expected.text) << expected.name;
            EXPECT_EQ(widget->toolTip().toStdString(), expected.toolTip) << expected.name;
        }
        // One expected text per pane, so each panes list has to hold kPaneCount entries.
        for (int i = 0; i < kPaneCount; ++i) {
            EXPECT_EQ(paneText(i), c.panes[static_cast<std::size_t>(i)]) << i;
        }
        EXPECT_EQ(window->pictureBox()->toolTip().toStdString(), c.viewTip);
        // makeWindow builds the new language before it lets go of the old one. Ending it here
        // keeps two from being installed at once.
        language.reset();
    }
}

TEST_F(LanguageTest, EveryTextOfEveryStateIsEnglishForAnEnglishLocale) {
    makeWindow(QLocale(QLocale::English));
    const QStringList texts = textsOfEveryState();
    // Guards against a walk that collected little or nothing, for which the loop below would pass
    // without proving anything.
    EXPECT_GT(texts.size(), 60);
    for (const QString& text : texts) {
        EXPECT_FALSE(hasChinese(text)) << text.toStdString();
    }
    // Each of these appears only if the walk reached its state, so a step that no longer fails as
    // planned is noticed here.
    for (const char* expected :
         {"No more pictures", "✗ No such folder", "The label cannot hold “_”", "✗ Name taken",
          "✗ No label — F2 to type one", "✗ Label too long", "✗ Not a picture", "✗ Export failed",
          "✗ Resume point not saved"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
}

TEST_F(LanguageTest, EveryStateKeepsTheChineseTextsForOtherLocales) {
    // The C locale and not a Chinese one, to show that Chinese is what remains when no translation
    // applies.
    makeWindow(QLocale::c());
    const QStringList texts = textsOfEveryState();
    // The same nine notices as in the English test, in the same order. A change to one list needs
    // its counterpart in the other.
    for (const char* expected :
         {"没有图片了", "✗ 文件夹不存在", "标签不能含“_”", "✗ 名称被占用", "✗ 无标签 — F2 输入",
          "✗ 标签过长", "✗ 不是图片", "✗ 导出失败", "✗ 断点未存"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
}

}  // namespace
}  // namespace sorvane
