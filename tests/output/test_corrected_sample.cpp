// The writer and the output index: what a save leaves behind, and what a failed save never does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "imaging/image.h"
#include "output/corrected_sample.h"
#include "output/digest.h"
#include "output/output_index.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
// Well formed, but not computed from the test picture, so in the writer tests it stands for a
// different source.
const std::string kDigest = "0123456789abcdef0123456789abcdef";

std::vector<std::uint8_t> tinyPng() {
    imaging::Frame frame;
    frame.width = 3;
    frame.height = 2;
    // Four bytes a pixel, all 0xFF: opaque white, 24 bytes in total.
    frame.rgba.assign(3 * 2 * 4, 0xFF);
    return imaging::encodePng(frame);
}

// The digest is the 32 hex digits before the extension and the label is what precedes the
// underscore in front of them, so "a_b" keeps its own underscore. The extension may be in either
// case.
TEST(OutputName, ParsesOnlyLabelDigestBmp) {
    const struct {
        std::string name;
        bool parses;
        const char* label;
    } cases[] = {
        {"aB3x_" + kDigest + ".bmp", true, "aB3x"},
        {"aB3x_" + kDigest + ".BMP", true, "aB3x"},
        {"a_b_" + kDigest + ".bmp", true, "a_b"},
        {"_" + kDigest + ".bmp", false, ""},  // no label
        {"ab_" + kDigest + ".png", false, ""},
        {"ab_" + kDigest.substr(1) + ".bmp", false, ""},
        {"ab-" + kDigest + ".bmp", false, ""},
        {"ab_" + kDigest.substr(0, 31) + "g.bmp", false, ""},
        {".ab_" + kDigest + ".bmp.tmp-12-0", false, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseOutputName(c.name);
        // Asserted, since going on after a mismatch would compare fields of a name that was not
        // meant to parse.
        ASSERT_EQ(parsed.has_value(), c.parses) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->label, c.label);
            EXPECT_EQ(parsed->digest, kDigest);
        }
    }
    // Capital digits are folded to lower case, so that both spellings of a digest count as the
    // same source.
    EXPECT_EQ(parseOutputName("x_" + std::string(32, 'A') + ".bmp")->digest, std::string(32, 'a'));
}

TEST(OutputIndex, SavedLabelPrefersTheSpellingOfTheName) {
    OutputIndex index;
    // "zz" goes in first on purpose: taking simply the first entry would answer "zz" below, so
    // "Ab" can win only through its match with "aB" regardless of case.
    index.add("zz_" + kDigest + ".bmp");
    index.add("Ab_" + kDigest + ".bmp");
    index.add("not an output");
    EXPECT_EQ(index.namesOf(kDigest).size(), 2u);
    EXPECT_EQ(index.savedLabel(kDigest, "aB"), "Ab");
    EXPECT_EQ(index.savedLabel(kDigest, "qq"), "zz");  // an edited label: the first listed
    // A digest without outputs gives an empty optional, not an empty label.
    EXPECT_FALSE(index.savedLabel(std::string(32, '0'), "aB"));
}

TEST(SaveProblem, ErrorsMapToWhatTheUserCanDo) {
    const struct {
        // Errors that call for the same action share a problem: EACCES and EPERM, or EISDIR and
        // ENOTDIR. EINVAL has no entry of its own and shows the fallback, Other.
        int error;
        SaveProblem problem;
    } cases[] = {{0, SaveProblem::None},
                 {ENOSPC, SaveProblem::DiskFull},
                 {EDQUOT, SaveProblem::QuotaExceeded},
                 {EFBIG, SaveProblem::FileTooLarge},
                 {EACCES, SaveProblem::AccessDenied},
                 {EPERM, SaveProblem::AccessDenied},
                 {EROFS, SaveProblem::ReadOnly},
                 {EISDIR, SaveProblem::NameTaken},
                 {ENOTDIR, SaveProblem::NameTaken},
                 {EIO, SaveProblem::InputOutput},
                 {EINVAL, SaveProblem::Other}};
    for (const auto& c : cases) {
        EXPECT_EQ(problemOfError(c.error), c.problem) << c.error;
    }
}

class Writer : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder()); }
    fs::path folder() const { return run.path() / "samples_new"; }
    // Source and index are taken from the fixture at the time of the call, so a test changes the
    // outcome by assigning to them first.
    SaveOutcome save(const std::string& label, const std::string& digestText) {
        return saveCorrectedSample(folder().string(), label, source, digestText, index);
    }
    test::TempDir run;
    std::vector<std::uint8_t> source = tinyPng();
    // Must stay below `source`, because members are initialised in order of declaration. It is
    // computed once; assigning another source later does not change it.
    std::string digest = md5Hex(source);
    OutputIndex index;
};

TEST_F(Writer, ASaveReplacesEveryEarlierOutputOfTheSource) {
    run.write("samples_new/ab_" + digest + ".bmp", std::string("old"));
    run.write("samples_new/zz_" + digest + ".bmp", std::string("old"));
    run.write("samples_new/ab_" + kDigest + ".bmp", std::string("another source"));
    // The files were put there directly, so the index has to be read again before it can know
    // which ones to replace.
    index = OutputIndex::read(folder().string());
    ASSERT_TRUE(save("AB", digest).saved());
    // Both outputs of this source are gone, including "ab" that differs from "AB" in case alone;
    // the one with another digest stays.
    EXPECT_EQ(test::sortedNames(folder()),
              (std::vector<std::string>{"AB_" + digest + ".bmp", "ab_" + kDigest + ".bmp"}));
    EXPECT_EQ(index.namesOf(digest), std::vector<std::string>{"AB_" + digest + ".bmp"});
    const auto written = test::readFile(folder() / ("AB_" + digest + ".bmp"));
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0], 'B');
}

TEST_F(Writer, AnotherNameForTheNewFileIsNotRemoved) {
    // As on a case-blind file system, where "Ab_..." and "AB_..." are one file.
    index.add("Ab_" + digest + ".bmp");
    // The link's target is relative and does not exist yet. The save creates it, and from then on
    // both names lead to the same file, so deleting by comparing names alone would take the link
    // for an old output.
    ASSERT_EQ(::symlink(("AB_" + digest + ".bmp").c_str(),
                        (folder() / ("Ab_" + digest + ".bmp")).c_str()),
              0);
    ASSERT_TRUE(save("AB", digest).saved());
    EXPECT_TRUE(fs::exists(folder() / ("AB_" + digest + ".bmp")));
    EXPECT_TRUE(fs::is_symlink(folder() / ("Ab_" + digest + ".bmp")));
}

TEST_F(Writer, FailuresWriteAndDeleteNothing) {
    run.write("samples_new/ab_" + digest + ".bmp", std::string("old"));
    index = OutputIndex::read(folder().string());
    const auto before = test::sortedNames(folder());

    EXPECT_EQ(save("AB", "").problem, SaveProblem::NoDigest);  // would name every sample alike
    // Three bytes that are no picture, while the digest stays well formed: the source is the one
    // thing wrong.
    source = {'n', 'o', 't'};
    EXPECT_EQ(save("AB", digest).problem, SaveProblem::NotAPicture);
    source = tinyPng();
    // A folder with something in it holds the target name, so a file cannot be renamed over it.
    fs::create_directories(folder() / ("AB_" + digest + ".bmp") / "x");
    const SaveOutcome blocked = save("AB", digest);
    EXPECT_EQ(blocked.problem, SaveProblem::NameTaken);
    EXPECT_NE(blocked.error, 0);
    // The obstacle is the test's own and has to go before the listing is compared with the earlier
    // one.
    fs::remove_all(folder() / ("AB_" + digest + ".bmp"));

    EXPECT_EQ(test::sortedNames(folder()), before);
    // The index must still list the old output too, or a later save would miss it.
    EXPECT_EQ(index.namesOf(digest), std::vector<std::string>{"ab_" + digest + ".bmp"});

    // An output folder that is a file cannot be made.
    fs::remove_all(folder());
    run.write("samples_new", std::string("a file"));
    EXPECT_EQ(save("AB", digest).problem, SaveProblem::NameTaken);
}

}  // namespace
}  // namespace sorvane
