/*
 * Tests the number that tells a run where to resume: how it is parsed from text, read from its
 * file and written back. parseResumeText is tested alone with a table of texts. readResumePoint
 * returns the value together with an errno-style error and whether the file exists, so a stored 0
 * can be told from no file and from one that cannot be read. writeResumePoint returns 0 or an
 * error and must leave either the new text or the old state. Some tests write breakpoint.txt
 * directly, which relies on resumePointPath giving that same name inside the run directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/files.h"
#include "platform/locations.h"
#include "samples/resume_point.h"
#include "support/bytes_read.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

struct ResumeCase {
    const char* desc;
    // A std::string rather than a C string, so that a row can contain a zero byte.
    std::string text;
    std::int32_t expected;
};
void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.desc;
}

class ResumeText : public testing::TestWithParam<ResumeCase> {};

// Blanks are skipped, then one sign may follow, then digits are taken up to the first byte that is
// not one: "12abc" gives 12. A second sign or a blank after the sign leaves no digits, and that
// gives 0, as empty text does. Values outside int32 stop at its limits, so 2147483648 gives
// 2147483647.
TEST_P(ResumeText, ParsesTheLeadingNumber) {
    EXPECT_EQ(parseResumeText(GetParam().text), GetParam().expected);
}

using namespace std::string_literals;

// Several literals are split after an escape on purpose. In C++ \x takes all hex digits that
// follow, so "\x80" joined to "5" in one literal would be a single oversized escape, and "\0"
// would absorb the 2 as an octal digit. The s suffix keeps the bytes after the zero, which a plain
// C string would lose.
INSTANTIATE_TEST_SUITE_P(
    Texts, ResumeText,
    testing::Values(ResumeCase{"plain", "12", 12}, ResumeCase{"spaces and CR LF", "  12\r\n", 12},
                    ResumeCase{"CR LF before the number", "\r\n12", 12},
                    ResumeCase{"CR LF twice, then spaces", "\r\n\r\n 3", 3},
                    ResumeCase{"plus sign", "+7", 7}, ResumeCase{"negative", "-3", -3},
                    ResumeCase{"trailing letters", "12abc", 12},
                    ResumeCase{"only letters", "abc", 0}, ResumeCase{"empty", "", 0},
                    ResumeCase{"tab, vertical tab, form feed", "\t\v\f9", 9},
                    ResumeCase{"sign alone", "-", 0}, ResumeCase{"two signs", "+-5", 0},
                    ResumeCase{"space after the sign", "- 5", 0},
                    ResumeCase{"full-width one and two", "\xEF\xBC\x91\xEF\xBC\x92", 12},
                    ResumeCase{"full-width space before",
                               "\xE3\x80\x80"
                               "12",
                               12},
                    ResumeCase{"full-width minus",
                               "\xEF\xBC\x8D"
                               "4",
                               -4},
                    ResumeCase{"full-width plus",
                               "\xEF\xBC\x8B"
                               "4",
                               4},
                    ResumeCase{"full-width digits end at a half-width letter", "\xEF\xBC\x93x1", 3},
                    ResumeCase{"other multi-byte character is no space",
                               "\xC3\xA9"
                               "5",
                               0},
                    ResumeCase{"zero byte ends the text",
                               "1\0"
                               "2"s,
                               1},
                    ResumeCase{"UTF-8 byte-order mark",
                               "\xEF\xBB\xBF"
                               "5",
                               5},
                    ResumeCase{"byte-order mark, then spaces",
                               "\xEF\xBB\xBF"
                               "  \r\n-6",
                               -6},
                    ResumeCase{"byte-order mark alone", "\xEF\xBB\xBF", 0},
                    ResumeCase{"byte-order mark only counts at the very start",
                               " \xEF\xBB\xBF"
                               "5",
                               0},
                    ResumeCase{"byte-order mark twice",
                               "\xEF\xBB\xBF\xEF\xBB\xBF"
                               "5",
                               0},
                    ResumeCase{"byte-order mark cut short",
                               "\xEF\xBB"
                               "5",
                               0},
                    ResumeCase{"stray continuation byte",
                               "\x80"
                               "5",
                               0},
                    ResumeCase{"truncated full-width digit", "\xEF\xBC", 0},
                    ResumeCase{"int32 max", "2147483647", INT32_MAX},
                    ResumeCase{"int32 min", "-2147483648", INT32_MIN},
                    ResumeCase{"saturates high", "2147483648", INT32_MAX},
                    ResumeCase{"saturates low", "-99999999999999999999999", INT32_MIN},
                    ResumeCase{"leading zeros", "007", 7}));

TEST(ResumeTextSize, ALongTextIsReadWithoutCopyingItApart) {
    // Millions of leading blanks, as a damaged file might hold: read in place, not as a list.
    std::string text(std::size_t{8} << 20, ' ');
    text += "\r\n42";
    EXPECT_EQ(parseResumeText(text), 42);
}

class ResumeFile : public testing::Test {
protected:
    test::TempDir dir;
    // Returns the bytes untouched, so tests see exactly what was written, including a stray line
    // end.
    std::string stored() const {
        const auto bytes = test::readFile(resumePointPath(dir.str()));
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(ResumeFile, MissingFileOrFolderReadsZero) {
    const ResumeRead missing = readResumePoint(dir.str());
    EXPECT_EQ(missing.value, 0);
    // No file is the normal state before a first write, so it is not an error; exists is what
    // tells it apart from a stored 0.
    EXPECT_EQ(missing.error, 0);
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(readResumePoint(dir.str() + "/gone").exists);
    std::filesystem::create_directory(resumePointPath(dir.str()));
    const ResumeRead folder = readResumePoint(dir.str());
    EXPECT_EQ(folder.value, 0);
    // A folder under the file's name is different: something is there but cannot be read, so the
    // value 0 comes with an error.
    EXPECT_EQ(folder.error, EISDIR);
    EXPECT_TRUE(folder.exists);
}

TEST_F(ResumeFile, WhatCannotBeReadSaysWhy) {
    // Opening a pipe for reading normally waits for a writer, and there is none here. The test can
    // finish only if readResumePoint avoids that wait.
    ASSERT_EQ(::mkfifo(resumePointPath(dir.str()).c_str(), 0600), 0);
    const ResumeRead pipe = readResumePoint(dir.str());
    EXPECT_EQ(pipe.error, EINVAL);
    EXPECT_TRUE(pipe.exists);
    EXPECT_EQ(pipe.value, 0);
    // Frees the name, so that the next part can create a regular file there.
    std::filesystem::remove(resumePointPath(dir.str()));

    dir.write("breakpoint.txt", std::string("12"));
    ::chmod(resumePointPath(dir.str()).c_str(), 0);
    const ResumeRead locked = readResumePoint(dir.str());
    // Checked for root as well: a file without read permission still counts as existing.
    EXPECT_TRUE(locked.exists);
    if (::geteuid() != 0) {  // root reads it anyway
        EXPECT_EQ(locked.error, EACCES);
        EXPECT_EQ(locked.value, 0);
    }
}

TEST_F(ResumeFile, OnlyTheStartOfTheFileIsRead) {
    // The rows meet at a limit of 64 bytes. With 62 blanks, "34" fills bytes 63 and 64 and is read
    // whole, while "345" loses its last digit and gives 34. With 64 blanks the digit lies past the
    // limit, so the result is 0, and that is not reported as an error.
    const struct {
        const char* desc;
        std::string text;
        std::int32_t value;
    } cases[] = {
        {"byte-order mark and a Windows line end",
         "\xEF\xBB\xBF"
         "7\r\n",
         7},
        {"blanks that end inside the first 64 bytes", std::string(62, ' ') + "34", 34},
        {"a number cut at 64 bytes", std::string(62, ' ') + "345", 34},
        {"blanks past 64 bytes", std::string(64, ' ') + "5", 0},
    };
    for (const auto& c : cases) {
        dir.write("breakpoint.txt", c.text);
        const ResumeRead read = readResumePoint(dir.str());
        EXPECT_EQ(read.value, c.value) << c.desc;
        EXPECT_EQ(read.error, 0) << c.desc;
        EXPECT_TRUE(read.exists) << c.desc;
    }
}

TEST_F(ResumeFile, AHugeSparseFileReadsAtOnce) {
    // One gigabyte that costs no disk: a whole read would take a gigabyte of memory and time.
    const std::string path = dir.write("breakpoint.txt", std::string("42\n"));
    // Growing a file with truncate fills it with zero bytes that take no blocks on file systems
    // with sparse files. The text still starts with 42 and a line end, so the value is unaffected.
    // The shift is done in off_t.
    ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
    const auto before = test::bytesReadSoFar();
    const ResumeRead read = readResumePoint(dir.str());
    const auto after = test::bytesReadSoFar();
    EXPECT_EQ(read.value, 42);
    EXPECT_EQ(read.error, 0);
    // Either reading of the counter may be absent, and then the amount is not checked. The limit
    // of 4096 is far above the 64 bytes needed and far below the gigabyte.
    if (before && after) {
        EXPECT_LE(*after - *before, 4096u);
    }
}

TEST_F(ResumeFile, StoresTheValueAsDecimalTextThatReadsBack) {
    // Covers both ends of the range. INT32_MIN is the delicate one: its digits, 2147483648, do not
    // fit in a positive int32, so they cannot be parsed first and negated afterwards in that type.
    for (const std::int32_t value : {4, 0, -3, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(writeResumePoint(dir.str(), value), 0);
        // The text is the bare number, with no line end after it.
        EXPECT_EQ(stored(), std::to_string(value));
        const ResumeRead read = readResumePoint(dir.str());
        EXPECT_EQ(read.value, value);
        EXPECT_EQ(read.error, 0);
        EXPECT_TRUE(read.exists);
    }
}

TEST_F(ResumeFile, WriteReplacesWholeFileAndLeavesNoTemporary) {
    // The old text is longer than the new one. Writing over it without cutting the file would
    // leave "23456789 old content" behind the 2.
    dir.write("breakpoint.txt", std::string("123456789 old content"));
    EXPECT_EQ(writeResumePoint(dir.str(), 2), 0);
    EXPECT_EQ(stored(), "2");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    // One entry means that just the resume file is left; a temporary file would make it two.
    EXPECT_EQ(entries, 1u);
}

TEST_F(ResumeFile, FailedWriteSaysWhyAndKeepsTheOldValue) {
    // A folder where the file should be: the rename fails whoever runs the test.
    std::filesystem::create_directory(resumePointPath(dir.str()));
    dir.write("breakpoint.txt/keep", std::string("x"));
    // Only failure as such is required, not a particular errno value.
    EXPECT_NE(writeResumePoint(dir.str(), 2), 0);
    EXPECT_TRUE(std::filesystem::is_directory(resumePointPath(dir.str())));

    // A run directory that is gone is reported, not created.
    EXPECT_EQ(writeResumePoint(dir.str() + "/gone", 4), ENOENT);
    // Creating the missing folder would hide that the run directory was lost, and the number would
    // be stored apart from the run's other files.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // no temporary left beside the folder
}

}  // namespace
}  // namespace sorvane
