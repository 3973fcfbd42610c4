// The label file: what each format makes of a label, where its paths lead, how it is written,
// and what the check of samples_new finds.
#include "output/label_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

const std::string kDigest = "0123456789abcdef0123456789abcdef";

// The same shape as a saved output, label first. Tests that need outputs of different sources pass
// a digest of their own.
std::string outputName(const std::string& label, const std::string& digest = kDigest) {
    return label + "_" + digest + ".bmp";
}

std::string text(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = test::readFile(file);
    // The bytes are taken unchanged, so line ends and control characters reach the comparison as
    // written.
    return {bytes.begin(), bytes.end()};
}

TEST(ExportFormat, NamesGoBothWays) {
    for (const ExportFormat format : {ExportFormat::Tsv, ExportFormat::Jsonl, ExportFormat::Csv}) {
        EXPECT_EQ(exportFormatFromName(exportFormatName(format)), format);
    }
    // Names must match exactly: neither capitals, a trailing space nor a near miss such as "json"
    // is accepted.
    for (const char* name : {"", "TSV", "json", "tsv ", "txt"}) {
        EXPECT_FALSE(exportFormatFromName(name).has_value()) << name;
    }
}

// One label as each format writes it. Each expected text is the label's field; the path's field
// is the same text with "samples_new/" before the file name (inside the quotes, if any).
struct Escaping {
    const char* desc;
    std::string label;
    std::string tsv;
    std::string jsonl;
    std::string csv;
};

std::string pathField(const std::string& labelField) {
    // Whether the format quoted the field is told from its first character. `say "hi"` in TSV
    // starts with a letter and so counts as bare.
    const bool quoted = !labelField.empty() && labelField.front() == '"';
    // Takes off one quote at each end, so that the CSV field "a,b" becomes a,b and the folder and
    // digest can go inside the quotes.
    const std::string bare = quoted ? labelField.substr(1, labelField.size() - 2) : labelField;
    const std::string path = "samples_new/" + bare + "_" + kDigest + ".bmp";
    return quoted ? '"' + path + '"' : path;
}

// TSV turns tabs, line breaks and backslashes into backslash escapes. JSONL also escapes quotes
// and other control characters, and quotes each text. CSV quotes a field only for a comma, a quote
// or a line break and doubles the quotes inside, so a tab or backslash passes as it is.
TEST(LabelText, EachFormatEscapesWhatItMust) {
    const Escaping cases[] = {
        {"plain", "aB3x", "aB3x", "\"aB3x\"", "aB3x"},
        {"tab", "a\tb", "a\\tb", "\"a\\tb\"", "a\tb"},
        {"newline", "a\nb", "a\\nb", "\"a\\nb\"", "\"a\nb\""},
        {"carriage return", "a\rb", "a\\rb", "\"a\\rb\"", "\"a\rb\""},
        {"CR LF", "a\r\nb", "a\\r\\nb", "\"a\\r\\nb\"", "\"a\r\nb\""},
        {"quotes", "say \"hi\"", "say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \"\"hi\"\"\""},
        {"comma", "a,b", "a,b", "\"a,b\"", "\"a,b\""},
        {"backslash", "a\\b", "a\\\\b", "\"a\\\\b\"", "a\\b"},
        {"emoji and accent kept", "😀é", "😀é", "\"😀é\"", "😀é"},
        {"other control characters", "a\x01\x1f", "a\x01\x1f", "\"a\\u0001\\u001f\"", "a\x01\x1f"},
    };
    for (const Escaping& c : cases) {
        SCOPED_TRACE(c.desc);
        const std::vector<std::string> outputs{outputName(c.label)};
        const LabelText tsv = renderLabels(outputs, "samples_new/", ExportFormat::Tsv);
        // TSV has neither a header nor an "accepted" column, unlike CSV, which has both.
        EXPECT_EQ(tsv.text, pathField(c.tsv) + "\t" + c.tsv + "\n");
        const LabelText jsonl = renderLabels(outputs, "samples_new/", ExportFormat::Jsonl);
        EXPECT_EQ(jsonl.text, "{\"file_name\": " + pathField(c.jsonl) + ", \"text\": " + c.jsonl +
                                  ", \"accepted\": false}\n");
        const LabelText csv = renderLabels(outputs, "samples_new/", ExportFormat::Csv);
        EXPECT_EQ(csv.text,
                  "file_name,text,accepted\n" + pathField(c.csv) + "," + c.csv + ",false\n");
        for (const LabelText* labels : {&tsv, &jsonl, &csv}) {
            // One label counts as one line even for CSV, whose text also has the header, and for
            // labels that contain line breaks.
            EXPECT_EQ(labels->lines, 1u);
            EXPECT_TRUE(labels->leftOut.empty());
        }
    }
}

TEST(LabelText, LabelsThatAreNotUtf8AreLeftOut) {
    // Three ways to be invalid: 0xFF occurs nowhere in UTF-8, C0 AF is an overlong form of "/",
    // and ED A0 80 encodes a surrogate. The last follows a good "a", so a valid beginning is not
    // enough.
    const std::vector<std::string> outputs{outputName("ok"), outputName("\xff"),
                                           outputName("\xc0\xaf"), outputName("a\xed\xa0\x80")};
    const std::string expected[] = {
        "samples_new/" + outputName("ok") + "\tok\n",
        "{\"file_name\": \"samples_new/" + outputName("ok") +
            "\", \"text\": \"ok\", \"accepted\": false}\n",
        "file_name,text,accepted\nsamples_new/" + outputName("ok") + ",ok,false\n",
    };
    // In the same order as `expected`, since the loop reads both with one index.
    const ExportFormat formats[] = {ExportFormat::Tsv, ExportFormat::Jsonl, ExportFormat::Csv};
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        const LabelText labels = renderLabels(outputs, "samples_new/", formats[i]);
        EXPECT_EQ(labels.text, expected[i]);
        EXPECT_EQ(labels.lines, 1u);
        // The full file names are reported, in the order given, so that the files can be found.
        EXPECT_EQ(labels.leftOut, std::vector<std::string>(outputs.begin() + 1, outputs.end()));
    }
}

TEST(RelativeFolderPrefix, LeadsFromTheLabelFilesFolder) {
    // The prefix is either empty or ends in a slash, so a file name can be put straight after it.
    // From /x/other the way goes up one folder and down again, "../run/samples_new/"; from
    // samples_new/a/b it is just "../../". Single dots, ".." and doubled slashes are resolved
    // before the two paths are compared.
    const struct {
        const char* outputFolder;
        const char* labelFile;
        const char* prefix;
    } cases[] = {
        {"/x/run/samples_new", "/x/run/labels.tsv", "samples_new/"},
        {"/x/run/samples_new", "/x/run/samples_new/labels.tsv", ""},
        {"/x/run/samples_new", "/x/labels.tsv", "run/samples_new/"},
        {"/x/run/samples_new", "/labels.tsv", "x/run/samples_new/"},
        {"/x/run/samples_new", "/x/other/labels.tsv", "../run/samples_new/"},
        {"/x/run/samples_new", "/x/run/samples_new/a/b/labels.tsv", "../../"},
        {"/x/./run//samples_new/", "/x/y/../run/labels.tsv", "samples_new/"},
        {"//samples_new", "/labels.tsv", "samples_new/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relativeFolderPrefix(c.outputFolder, c.labelFile), c.prefix)
            << c.outputFolder << " from " << c.labelFile;
    }
}

class ExportFixture : public testing::Test {
protected:
    void SetUp() override {
        runDirectory = (dir.path() / "work" / "run").string();
        // Chosen for sorting: "b" and "B" differ in case alone, and "a10" and "a2" come in a
        // different order when compared as numbers. All four share one digest, which does not keep
        // them from being exported.
        for (const char* label : {"b", "B", "a10", "a2"}) {
            dir.write("work/run/samples_new/" + outputName(label), std::string("BM"));
        }
    }

    test::TempDir dir;
    std::string runDirectory;
};

// Every path in the file, taken from the file's folder, names an output; in byte order of names.
TEST_F(ExportFixture, PathsLeadFromTheLabelFileToEachOutput) {
    const struct {
        const char* desc;
        std::string labelFile;  // relative to the temporary folder; empty: the default
        std::string prefix;
    } cases[] = {
        {"default, beside samples_new", "", "samples_new/"},
        {"inside samples_new", "work/run/samples_new/labels.tsv", ""},
        {"above the run directory", "work/labels.tsv", "run/samples_new/"},
        {"elsewhere", "other/deep/labels.tsv", "../../work/run/samples_new/"},
    };
    // Exporting does not create folders, as the "no such folder" failure below shows, so this one
    // has to exist beforehand.
    fs::create_directories(dir.path() / "other" / "deep");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        const std::string labelFile =
            c.labelFile.empty() ? std::string() : (dir.path() / c.labelFile).string();
        const ExportOutcome outcome = exportLabels(runDirectory, ExportFormat::Tsv, labelFile);
        ASSERT_TRUE(outcome.ok()) << static_cast<int>(outcome.problem.kind);
        EXPECT_EQ(outcome.labelFile,
                  c.labelFile.empty() ? runDirectory + "/labels.tsv" : labelFile);
        // The second case leaves its labels.tsv inside samples_new, and the cases after it still
        // count four: a label file is not taken for an output.
        EXPECT_EQ(outcome.written, 4u);
        std::istringstream lines(text(outcome.labelFile));
        std::vector<std::string> labels;
        for (std::string line; std::getline(lines, line);) {
            // The first tab ends the path. The labels used here need no escaping, so the rest of
            // the line is the label itself.
            const std::size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            // rfind from position 0 tests for a prefix. An empty prefix matches any line, so there
            // the file check that follows carries the proof.
            EXPECT_EQ(line.rfind(c.prefix, 0), 0u) << line;
            // The path is joined to the label file's own folder and looked up on disk, so a wrong
            // number of ".." steps fails here even if the text looks plausible.
            EXPECT_TRUE(fs::is_regular_file(fs::path(outcome.labelFile).parent_path() /
                                            line.substr(0, tab)))
                << line;
            labels.push_back(line.substr(tab + 1));
        }
        // Byte order puts capitals before small letters, and "a10" before "a2" because '1' is less
        // than '2'.
        EXPECT_EQ(labels, (std::vector<std::string>{"B", "a10", "a2", "b"}));
    }
}

TEST_F(ExportFixture, ReplacesTheOldFileAndLeavesNoTemporary) {
    dir.write("work/run/labels.csv", std::string("old content, longer than the new one\n"));
    // A stray file among the outputs; it must not show up as a line in the expected text.
    dir.write("work/run/samples_new/notes.txt", std::string("not an output"));
    const ExportOutcome outcome = exportLabels(runDirectory, ExportFormat::Csv);
    ASSERT_TRUE(outcome.ok()) << static_cast<int>(outcome.problem.kind);
    EXPECT_EQ(text(outcome.labelFile),
              "file_name,text,accepted\n"
              "samples_new/" +
                  outputName("B") + ",B,false\nsamples_new/" + outputName("a10") +
                  ",a10,false\nsamples_new/" + outputName("a2") + ",a2,false\nsamples_new/" +
                  outputName("b") + ",b,false\n");
    // The listing of the whole run directory would also show a temporary file left behind.
    EXPECT_EQ(test::sortedNames(runDirectory),
              (std::vector<std::string>{"labels.csv", "samples_new"}));
}

TEST_F(ExportFixture, FailsWithAReasonAndWritesNothing) {
    const std::string missing = (dir.path() / "work" / "none").string();
    // An ordinary file that one case uses as if it were a folder, to provoke ENOTDIR.
    const std::string file = dir.write("work/plain", std::string("x"));
    const struct {
        const char* desc;
        std::string runDirectory;
        std::string labelFile;
        // Kind, path and system error are compared as one value. The first four cases give no
        // error number, as the refusal is not tied to a failed system call; the last two expect
        // the errno of the attempt.
        ExportProblem problem;
    } cases[] = {
        {"no samples_new", missing, "", {ExportProblem::Kind::NoOutputFolder, missing}},
        {"samples_new is a file",
         (dir.path() / "work").string(),
         "",
         {ExportProblem::Kind::NoOutputFolder, (dir.path() / "work").string()}},
        {"a device",
         runDirectory,
         "/dev/null",
         {ExportProblem::Kind::NotARegularFile, "/dev/null"}},
        {"a folder",
         runDirectory,
         runDirectory + "/samples_new",
         {ExportProblem::Kind::NotARegularFile, runDirectory + "/samples_new"}},
        {"no such folder",
         runDirectory,
         missing + "/labels.tsv",
         {ExportProblem::Kind::Unwritable, missing + "/labels.tsv", ENOENT}},
        {"a file in the way",
         runDirectory,
         file + "/labels.tsv",
         {ExportProblem::Kind::Unwritable, file + "/labels.tsv", ENOTDIR}},
    };
    // Makes "work" a run directory whose samples_new is a file. It has to be in place before the
    // loop reaches that case.
    dir.write("work/samples_new", std::string("a file, not a folder"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        const ExportOutcome outcome = exportLabels(c.runDirectory, ExportFormat::Tsv, c.labelFile);
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_EQ(outcome.written, 0u);
    }
    // A failed export must not have created the folder it was missing.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(test::sortedNames(runDirectory), (std::vector<std::string>{"samples_new"}));
    // "plain" and the samples_new file are the test's own; any further name would be something a
    // failed export left.
    EXPECT_EQ(test::sortedNames(dir.path() / "work"),
              (std::vector<std::string>{"plain", "run", "samples_new"}));
}

// A small samples_new with one of each finding, and what must not be one.
TEST(OutputCheck, FindsEachKindOfProblem) {
    const std::string d1 = "11111111111111111111111111111111";
    // Ends in letters because digits have no case: the capital spelling on the next line would
    // otherwise be the same string.
    const std::string d2 = "2222222222222222222222222222aaaa";
    const std::string d2Upper = "2222222222222222222222222222AAAA";
    const std::string d3 = "33333333333333333333333333333333";
    test::TempDir dir;
    for (const std::string& name :
         {outputName("ok", d1), outputName("Qx", d2), outputName("qx", d2),
          outputName("QX", d2Upper), outputName("\xff", d3), std::string("notes.txt"),
          std::string("labels.tsv"), std::string(".sorvane-12-34-0.tmp")}) {
        dir.write("samples_new/" + name, std::string("BM"));
    }
    // A folder with a perfectly good output name. It has to be reported as no output, and must not
    // make d1 a shared digest together with "ok".
    fs::create_directory(dir.path() / "samples_new" / outputName("folder", d1));

    // Naming the label file keeps it from being reported as a stray. The ".tmp" file is not
    // reported either, with or without that argument.
    const OutputCheck check = checkOutputs(dir.str(), dir.str() + "/samples_new/labels.tsv");
    ASSERT_TRUE(check.ok());
    // "ok", the three spellings of "qx" and the label that is not UTF-8; the last still counts as
    // an output.
    EXPECT_EQ(check.outputs, 5u);
    EXPECT_EQ(check.notOutputs, (std::vector<std::string>{outputName("folder", d1), "notes.txt"}));
    // One group for three files, as the digest is compared without regard to case. Inside the
    // group the names are in byte order: "QX", "Qx", "qx".
    EXPECT_EQ(check.sharedPictures,
              (std::vector<std::vector<std::string>>{
                  {outputName("QX", d2Upper), outputName("Qx", d2), outputName("qx", d2)}}));
    EXPECT_EQ(check.notUtf8, (std::vector<std::string>{outputName("\xff", d3)}));
    // Digests are kept in lower case, so the capital spelling of d2 adds no fourth entry.
    EXPECT_EQ(check.digests, (std::unordered_set<std::string>{d1, d2, d3}));
    // Two names that are no outputs, one group of shared pictures and one label that is not UTF-8:
    // 2 + 1 + 1 = 4. The group counts once, not once for each file.
    EXPECT_EQ(check.problems(), 4u);

    // A label file elsewhere leaves the one in samples_new a stray name.
    const OutputCheck elsewhere = checkOutputs(dir.str());
    EXPECT_EQ(elsewhere.notOutputs,
              (std::vector<std::string>{outputName("folder", d1), "labels.tsv", "notes.txt"}));
}

TEST(OutputCheck, CleanFolderAndMissingFolder) {
    test::TempDir dir;
    dir.write("samples_new/" + outputName("ok"), std::string("BM"));
    const OutputCheck clean = checkOutputs(dir.str());
    EXPECT_TRUE(clean.ok());
    EXPECT_EQ(clean.outputs, 1u);
    EXPECT_EQ(clean.problems(), 0u);

    // A missing folder is reported as a problem of the check itself, carrying the run directory
    // that was passed, not the samples_new path below it.
    const OutputCheck missing = checkOutputs(dir.str() + "/none");
    EXPECT_EQ(missing.problem,
              (ExportProblem{ExportProblem::Kind::NoOutputFolder, dir.str() + "/none"}));
}

}  // namespace
}  // namespace sorvane
