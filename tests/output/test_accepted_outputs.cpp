// The record of the outputs saved under sure proposals unseen: what it reads, what it writes, and
// that nothing it cannot read is ever written over.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "output/accepted_outputs.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
const std::string kA = "0123456789abcdef0123456789abcdef";
const std::string kB = "fedcba9876543210fedcba9876543210";

std::string text(const fs::path& file) {
    const auto bytes = test::readFile(file);
    return {bytes.begin(), bytes.end()};
}

TEST(AcceptedOutputs, ReadsTheDigestsOfItsFormatAndRefusesANewerOne) {
    const struct {
        const char* desc;
        std::string text;
        bool parses;
        std::size_t digests;
    } cases[] = {
        {"empty", "", true, 0},
        {"header only", "sorvane-accepted 1\n", true, 0},
        {"two", "sorvane-accepted 1\n" + kA + "\n" + kB + "\n", true, 2},
        {"CR LF, no last line end", "sorvane-accepted 1\r\n" + kA + "\r\n" + kB, true, 2},
        {"no header", kA + "\n", true, 1},
        {"a repeat counts once", kA + "\n" + kA + "\n", true, 1},
        {"other lines left out", "sorvane-accepted 1\nnote\n" + kA.substr(1) + "\nABC\n", true, 0},
        {"upper-case digits are no digest of ours", "0123456789ABCDEF0123456789ABCDEF\n", true, 0},
        {"a newer format", "sorvane-accepted 2\n" + kA + "\n", false, 0},
        {"a header without a version", "sorvane-accepted\n" + kA + "\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        std::unordered_set<std::string> digests;
        EXPECT_EQ(AcceptedOutputs::parse(c.text, digests), c.parses);
        if (c.parses) {
            EXPECT_EQ(digests.size(), c.digests);
        }
    }
}

TEST(AcceptedOutputs, WritesItsTextAtomicallyAndReadsItBack) {
    test::TempDir dir;
    const std::string path = dir.str() + "/accepted.txt";
    AcceptedOutputs record = AcceptedOutputs::read(path);  // none yet: every output the person's
    EXPECT_EQ(record.readError(), 0);
    EXPECT_EQ(record.size(), 0u);
    ASSERT_EQ(record.add({kB, kA}), 0);
    EXPECT_EQ(text(path), "sorvane-accepted 1\n" + kA + "\n" + kB + "\n");  // in byte order
    EXPECT_EQ(AcceptedOutputs::read(path).digests(), record.digests());
    ASSERT_EQ(record.drop(kA), 0);
    ASSERT_EQ(record.drop(kA), 0);  // not there: nothing to do
    EXPECT_EQ(text(path), "sorvane-accepted 1\n" + kB + "\n");
    EXPECT_EQ(test::sortedNames(dir.path()), std::vector<std::string>{"accepted.txt"});
}

// What the record cannot read it must not lose: a failed read, a newer format and a failed
// write each leave the file, and the record in memory, as they were.
TEST(AcceptedOutputs, NeverWritesOverWhatItCouldNotRead) {
    test::TempDir dir;
    const std::string newer = dir.write("newer.txt", "sorvane-accepted 9\n" + kA + "\n");
    AcceptedOutputs fromNewer = AcceptedOutputs::read(newer);
    EXPECT_EQ(fromNewer.readError(), ENOTSUP);
    EXPECT_EQ(fromNewer.add({kB}), ENOTSUP);
    EXPECT_FALSE(fromNewer.contains(kB));
    EXPECT_EQ(text(newer), "sorvane-accepted 9\n" + kA + "\n");

    fs::create_directory(dir.path() / "folder.txt");
    AcceptedOutputs fromFolder = AcceptedOutputs::read(dir.str() + "/folder.txt");
    EXPECT_EQ(fromFolder.readError(), EISDIR);
    EXPECT_NE(fromFolder.add({kB}), 0);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.txt"));

    AcceptedOutputs inMissingFolder = AcceptedOutputs::read(dir.str() + "/none/accepted.txt");
    EXPECT_EQ(inMissingFolder.readError(), 0);
    EXPECT_EQ(inMissingFolder.add({kA}), ENOENT);
    EXPECT_FALSE(inMissingFolder.contains(kA));

    const std::string huge = dir.write("huge.txt", "sorvane-accepted 1\n" + kA + "\n");
    fs::resize_file(huge, kMaxAcceptedRecordBytes + 1);  // sparse: no disk taken
    AcceptedOutputs fromHuge = AcceptedOutputs::read(huge);
    EXPECT_EQ(fromHuge.readError(), EFBIG);
    EXPECT_EQ(fromHuge.add({kB}), EFBIG);
    EXPECT_EQ(fs::file_size(huge), kMaxAcceptedRecordBytes + 1);

    EXPECT_EQ(AcceptedOutputs().add({kA}), EINVAL);  // no record to keep it in
}

}  // namespace
}  // namespace sorvane
