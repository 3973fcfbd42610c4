// Ctrl+E in the window: a save dialog, the label file of samples_new, the outcome in the last pane.
#include <QTest>
#include <cstring>
#include <filesystem>

#include "window_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// Presses Ctrl+E in a real window while a function stands in for the save dialog, then checks the
// file written and what the last pane and its tooltip say. A test puts the dialog's reply in
// `answer` before a press; the function records what the dialog was opened with and hands that
// reply back. The digests are 32 hex digits, the length of an MD5, so the files made from them are
// named like saved outputs.
const std::string kDigestA(32, 'a');
const std::string kDigestB(32, 'b');
const std::string kDigestC(32, 'c');

class ExportTest : public test::WindowTest {
protected:
    void SetUp() override {
        test::WindowTest::SetUp();
        // Reads `answer` when the dialog would open, not here, so one test can change the reply
        // between presses.
        setSaveFileInterceptor(
            [this](const std::string& start, const std::vector<std::string>& filters) {
                starts.push_back(start);
                offered = filters;
                return answer;
            });
    }
    void TearDown() override {
        // The function holds this fixture's address, so it is taken off before the fixture goes.
        setSaveFileInterceptor({});
        test::WindowTest::TearDown();
    }
    // Two names that can be exported and one that cannot. The content is a bare "BM", so the
    // export has to work from the names without decoding a picture.
    void addOutputs() {
        run.write("samples_new/Ab3x_" + kDigestA + ".bmp", std::string("BM"));
        // A comma and a quote in the label, both of which CSV has to quote.
        run.write("samples_new/q,\"7_" + kDigestB + ".bmp", std::string("BM"));
        run.write(
            "samples_new/\xFF"
            "x_" +
                kDigestC + ".bmp",
            std::string("BM"));  // not UTF-8
    }
    void pressExport() {
        QWidget* focus = named("按钮8");
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_E, Qt::ControlModifier);
    }
    std::string text(const fs::path& file) const {
        const auto bytes = test::readFile(file);
        return {bytes.begin(), bytes.end()};
    }
    QString paneTip() const { return window->pane(kProcessedPane)->toolTip(); }

    // Empty means the user cancelled.
    std::optional<SaveFileChoice> answer;
    std::vector<std::string> starts;
    std::vector<std::string> offered;
    test::TempDir elsewhere;
};

TEST_F(ExportTest, WritesTheFormatTheNameOrTheFilterSaysAndReportsIt) {
    addOutputs();
    // `filter` is an index: 0 is .tsv, 1 .jsonl, 2 .csv. The target lies outside the run
    // directory, so the paths in the .tsv begin with "../".
    const struct {
        const char* name;
        std::size_t filter;
        const char* written;
        const char* firstLine;
    } cases[] = {
        {"labels.tsv", 0, "labels.tsv", "../"},
        {"a.jsonl", 0, "a.jsonl", "{\"file_name\": "},  // the name says more than the filter
        {"b", 2, "b.csv", "file_name,text"},            // no extension: the filter's
        {"c", 1, "c.jsonl", "{\"file_name\": "},
        {"d.txt", 2, "d.txt", "file_name,text"},  // another extension stays, the filter decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = SaveFileChoice{elsewhere.str() + "/" + c.name, c.filter};
        pressExport();
        const fs::path written = elsewhere.path() / c.written;
        ASSERT_TRUE(fs::exists(written));
        EXPECT_TRUE(text(written).starts_with(c.firstLine)) << text(written);
        EXPECT_EQ(paneText(kProcessedPane), "✓ 已导出 2 个");
        EXPECT_TRUE(paneTip().contains(QString::fromStdString(written.string())));
        EXPECT_TRUE(paneTip().contains(QStringLiteral("\\xffx_")));  // the one left out
    }
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts[0], run.str() + "/labels.tsv");
    ASSERT_EQ(offered.size(), 3u);
    for (const char* pattern : {"(*.tsv)", "(*.jsonl)", "(*.csv)"}) {
        EXPECT_NE(std::find_if(offered.begin(), offered.end(),
                               [&](const std::string& f) { return f.ends_with(pattern); }),
                  offered.end())
            << pattern;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ExportTest, AFailureSaysWhyAndACancelDoesNothing) {
    const QColor normal = window->pane(kProcessedPane)->palette().color(QPalette::WindowText);
    answer = SaveFileChoice{run.str() + "/labels.tsv", 0};
    pressExport();  // nothing saved yet: no samples_new
    EXPECT_EQ(paneText(kProcessedPane), "✗ 导出失败");
    EXPECT_TRUE(paneTip().contains(QStringLiteral("samples_new")));
    EXPECT_NE(window->pane(kProcessedPane)->palette().color(QPalette::WindowText), normal);

    addOutputs();
    // The folder `missing` is never created, so opening the file fails with ENOENT and the tooltip
    // must carry the system's words for it.
    answer = SaveFileChoice{elsewhere.str() + "/missing/labels.tsv", 0};
    pressExport();
    EXPECT_EQ(paneText(kProcessedPane), "✗ 导出失败");
    EXPECT_TRUE(paneTip().contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << paneTip().toStdString();

    answer.reset();
    run.write("samples/ab_1.png", std::string("x"));
    named("按钮_载入")->click();  // an action: the pane speaks of the session again
    settle();
    EXPECT_EQ(paneText(kProcessedPane), "0");
    pressExport();
    EXPECT_EQ(paneText(kProcessedPane), "0");
    // The first failure aimed at this path and must not have left a file there either.
    EXPECT_FALSE(fs::exists(run.path() / "labels.tsv"));
}

TEST_F(ExportTest, TheNextActionGivesThePaneBackToTheSample) {
    addOutputs();
    run.write("samples/ab_1.png", std::string("x"));
    run.write("samples/cd_2.png", std::string("y"));
    named("按钮_载入")->click();
    settle();
    answer = SaveFileChoice{run.str() + "/labels.tsv", 0};
    pressExport();
    EXPECT_EQ(paneText(kProcessedPane), "✓ 已导出 2 个");
    window->characterButton(0)->click();  // even a toggle
    EXPECT_EQ(paneText(kProcessedPane), "0");
    // 12 characters of "samples_new/" and 5 of "Ab3x_" make 17. The label file lies in the run
    // directory here, so its paths carry no "../".
    EXPECT_EQ(text(run.path() / "labels.tsv").substr(0, 17), "samples_new/Ab3x_");
}

}  // namespace
}  // namespace sorvane
