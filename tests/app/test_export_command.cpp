// `sorvane export` run in this process: the report of --check, the warnings of an export, and a
// label file that cannot be written.
#include "app/export_command.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "output/digest.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// The digest ties an output to its source. The fixture puts it in the output's name, and the
// expected reports are built with it.
std::string md5Of(const std::string& content) {
    // Passes the bytes with their length, so the string's terminator is not hashed and a zero byte
    // inside would be.
    return md5Hex({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
}

// Reads the file as bytes and turns them into a string unchanged, so the expectations compare
// tabs, line ends and the final newline exactly.
std::string text(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = test::readFile(file);
    return {bytes.begin(), bytes.end()};
}

// What one run returned and wrote. The two streams are kept apart because findings and counts
// belong on out, warnings and errors on err.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// A run directory whose samples/ holds three sources, two of them saved (one of those twice).
class ExportCommand : public testing::Test {
protected:
    // The sources hold plain text, not pictures, since only their digests matter here. "picture a"
    // has two outputs, "picture c" one and "picture b" none, which gives a check one finding of
    // each of two kinds.
    void SetUp() override {
        runDirectory = dir.str() + "/run";
        dir.write("run/samples/a.png", std::string("picture a"));
        dir.write("run/samples/sub/b.png", std::string("picture b"));
        dir.write("run/samples/sub/c.png", std::string("picture c"));
        // The two labels differ only in case, so the fixture needs a file system that tells Ab
        // from ab.
        saved("Ab", "picture a");
        saved("ab", "picture a");
        saved("Cd", "picture c");
    }

    // Names an output as label, underscore, digest of the source and .bmp. The file itself holds
    // just the two bytes BM, so these tests rely on outputs being judged by name and not decoded.
    void saved(const std::string& label, const std::string& content) {
        dir.write("run/samples_new/" + label + "_" + md5Of(content) + ".bmp", std::string("BM"));
    }

    // Calls runExport in this process with string streams in place of the real ones. An empty
    // lastFolder means that no folder has been loaded yet.
    Outcome run(const ExportOptions& options, const std::string& lastFolder = {}) const {
        std::ostringstream out;
        std::ostringstream err;
        // The call has to finish before the streams are read, so its result is stored first.
        const int exitCode = runExport(options, runDirectory, lastFolder, out, err);
        return {exitCode, out.str(), err.str()};
    }

    // Options for --check. With an empty folder the check falls back on the folder loaded last,
    // which run() passes separately.
    static ExportOptions check(const std::string& folder = {}) {
        ExportOptions options;
        options.check = true;
        options.folder = QString::fromStdString(folder);
        return options;
    }

    test::TempDir dir;
    std::string runDirectory;
};

TEST_F(ExportCommand, CheckReportsEachFindingAndASummary) {
    // The two names of picture a are one finding, and b.png without an output is the other: 1 + 1
    // = 2 problems, while all 3 output files are counted.
    const std::string expected = "one picture under several names: Ab_" + md5Of("picture a") +
                                 ".bmp, ab_" + md5Of("picture a") + ".bmp\n" +
                                 "no output yet: " + runDirectory +
                                 "/samples/sub/b.png\n"
                                 "found 2 problems among 3 outputs (0 of them accepted unseen): "
                                 "not an output 0, one picture under several names 1, "
                                 "label not UTF-8 0, no output yet 1\n";
    // The folder given, and the run directory itself as the folder loaded last: its samples_new
    // is no source.
    for (const Outcome& result :
         {run(check(runDirectory + "/samples")), run(check(), runDirectory)}) {
        // Findings make the exit code 1, yet they are the report itself, so they go to out and err
        // stays empty.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_FALSE(fs::exists(runDirectory + "/labels.tsv"));  // a check writes nothing
}

TEST_F(ExportCommand, CheckWithoutAFolderSaysWhatItSkipped) {
    // Without ab only Ab and Cd are left, so no picture has two names. The missing output of b.png
    // remains, but it cannot be noticed without a folder of sources: hence 2 outputs, no problems
    // and exit code 0.
    fs::remove(runDirectory + "/samples_new/ab_" + md5Of("picture a") + ".bmp");
    const Outcome none = run(check());
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "found no problems among 2 outputs (0 of them accepted unseen)\n");
    EXPECT_EQ(none.err,
              "sorvane: no folder has been loaded yet, so sources without an output were not "
              "looked for\n");

    // A remembered folder that has since gone is treated like none at all: a remark on err, and
    // the rest of the check still counts.
    const Outcome gone = run(check(), dir.str() + "/gone");
    EXPECT_EQ(gone.exitCode, 0);
    EXPECT_EQ(gone.err, "sorvane: the folder loaded last, " + dir.str() +
                            "/gone, is gone, so sources without an output were not looked for\n");

    // The same missing folder is an error when the user names it: exit code 1 and no report on
    // out.
    const Outcome missing = run(check(dir.str() + "/gone"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "sorvane: no folder " + dir.str() + "/gone\n");
}

// The outputs saved under sure proposals unseen, by the record in the run directory: a field in
// jsonl and csv, TSV's two columns as they were, and a count in the check's summary.
TEST_F(ExportCommand, TellsTheOutputsAcceptedUnseenFromThePersons) {
    // Paths are relative to the folder of the label file, which is the run directory here because
    // no label file is named.
    const std::string c = "samples_new/Cd_" + md5Of("picture c") + ".bmp";
    const std::string a1 = "samples_new/Ab_" + md5Of("picture a") + ".bmp";
    const std::string a2 = "samples_new/ab_" + md5Of("picture a") + ".bmp";
    // The record is a header line followed by a digest per line. Only picture c is listed, so only
    // Cd may come out as accepted.
    dir.write("run/accepted.txt", "sorvane-accepted 1\n" + md5Of("picture c") + "\n");
    // The rows expect byte order of the names, in which capitals come before small letters: Ab,
    // Cd, ab.
    const struct {
        ExportFormat format;
        const char* file;
        std::string expected;
    } cases[] = {
        {ExportFormat::Tsv, "labels.tsv", a1 + "\tAb\n" + c + "\tCd\n" + a2 + "\tab\n"},
        {ExportFormat::Jsonl, "labels.jsonl",
         "{\"file_name\": \"" + a1 + "\", \"text\": \"Ab\", \"accepted\": false}\n" +
             "{\"file_name\": \"" + c + "\", \"text\": \"Cd\", \"accepted\": true}\n" +
             "{\"file_name\": \"" + a2 + "\", \"text\": \"ab\", \"accepted\": false}\n"},
        {ExportFormat::Csv, "labels.csv",
         "file_name,text,accepted\n" + a1 + ",Ab,false\n" + c + ",Cd,true\n" + a2 + ",ab,false\n"},
    };
    for (const auto& row : cases) {
        ExportOptions options;
        options.format = row.format;
        const Outcome result = run(options);
        // Stops at a failed export, since comparing its file would only hide the message in err.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(text(runDirectory + "/" + row.file), row.expected) << row.file;
    }
    const Outcome checked = run(check(runDirectory + "/samples"));
    EXPECT_NE(checked.out.find("among 3 outputs (1 of them accepted unseen)"), std::string::npos)
        << checked.out;

    // A record that cannot be read is said, and nothing is marked from a guess.
    fs::remove(runDirectory + "/accepted.txt");
    // A directory under the record's name cannot be read as a file even by root, whom withdrawn
    // permissions would not stop. The real file has to be removed first to free the name.
    fs::create_directory(runDirectory + "/accepted.txt");
    ExportOptions options;
    options.format = ExportFormat::Csv;
    const Outcome unreadable = run(options);
    // An unreadable record costs only the marks: the labels are still exported, with a warning.
    EXPECT_EQ(unreadable.exitCode, 0);
    EXPECT_NE(unreadable.err.find("accepted.txt cannot be read"), std::string::npos)
        << unreadable.err;
    // The earlier Csv run left a row ending in ",true" in this same file, so this also shows that
    // the file was written anew.
    EXPECT_EQ(text(runDirectory + "/labels.csv").find(",true"), std::string::npos);
}

TEST_F(ExportCommand, ExportWarnsOfEachLabelLeftOut) {
    // The bytes ff and fe never occur in UTF-8. The underscore is no hex digit, so it ends the
    // second escape. The test needs a file system that takes any bytes in a name.
    dir.write("run/samples_new/\xff\xfe_" + md5Of("x") + ".bmp", std::string("BM"));
    ExportOptions options;
    options.format = ExportFormat::Jsonl;
    const Outcome result = run(options);
    EXPECT_EQ(result.exitCode, 0);
    // The count covers what was written: 3 of the 4 outputs.
    EXPECT_EQ(result.out, "3 labels written to " + runDirectory + "/labels.jsonl\n");
    // The warning spells the bad bytes out as backslash escapes, so err itself stays readable
    // text.
    EXPECT_EQ(result.err,
              "sorvane: \\xff\\xfe_" + md5Of("x") + ".bmp: label is not UTF-8, left out\n");
}

// What an export killed while writing left beside the label file goes with the next one; what a
// live writer is writing stays.
TEST_F(ExportCommand, ExportRemovesDeadWritersTemporariesBesideTheLabelFile) {
    // value() throws if the start time cannot be read, which fails the test instead of letting it
    // go on with a made-up time.
    const std::uint64_t start = files::processStartTime(::getpid()).value();
    // The name holds the process id and the start time. An id can be used again by a later
    // process, so the id alone does not tell whether the writer still lives.
    const auto temporary = [&](std::uint64_t started) {
        return ".sorvane-" + std::to_string(::getpid()) + "-" + std::to_string(started) + "-0.tmp";
    };
    dir.write("out/" + temporary(start + 1), std::string("half"));  // an earlier process's
    dir.write("out/" + temporary(start), std::string("being written"));
    ExportOptions options;
    // The label file is outside the run directory, so the clean-up has to look in the label file's
    // own folder.
    options.labelFile = QString::fromStdString(dir.str() + "/out/labels.tsv");
    ASSERT_EQ(run(options).exitCode, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order. Sorted, the name with the leading dot comes
    // first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{temporary(start), "labels.tsv"}));
}

// The export as a user who may not write into the label file's folder: as root, in a child
// process that has given up root's rights.
TEST_F(ExportCommand, AFolderThatCannotBeWrittenFailsAndKeepsTheOldFile) {
    // Differs from the exit codes 0 and 1 of an export, so the parent can tell a failed set-up
    // from a result.
    constexpr int kCannotDropRoot = 99;
    const std::string locked = dir.str() + "/locked";
    dir.write("locked/labels.tsv", std::string("old labels\n"));
    // The child may run as another user and has to pass through this directory to reach the locked
    // one, so everyone may read and enter it.
    fs::permissions(dir.path(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    // Nobody may write here, not even the owner, so the test also works when it is not run as
    // root.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    ExportOptions options;
    options.labelFile = QString::fromStdString(locked + "/labels.tsv");

    int pipeEnds[2];
    // The pipe has to exist before the fork, so that both processes hold its ends.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave by _exit on every path. If it returned, it would carry on with the test
    // run and the fixture's clean-up as a second process.
    if (child == 0) {
        ::close(pipeEnds[0]);
        constexpr uid_t kNobody = 65534;
        // Groups and group id are given up before the user id, because without root's rights they
        // could no longer be changed. A process that is not root skips all of this.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(kCannotDropRoot);
        }
        // Expectations failing in the child would not reach the parent, so the child only passes
        // on the message and the exit code.
        const Outcome result = run(options);
        const std::string err = result.err;
        const ssize_t written [[maybe_unused]] = ::write(pipeEnds[1], err.data(), err.size());
        ::_exit(result.exitCode);
    }
    ::close(pipeEnds[1]);
    std::string err;
    char buffer[256];
    // read returns 0 only when every write end is closed: the parent's own, closed above, and the
    // child's, closed as it exits.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Waits only after the pipe is drained, so a child with much to write could not block for ever
    // on a full pipe.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotDropRoot) {
        GTEST_SKIP() << "cannot give up root's rights here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The message names the label file the user asked for, not a temporary.
    EXPECT_EQ(err, "sorvane: cannot write " + locked + "/labels.tsv: Permission denied\n");
    // A failed export must leave the old labels whole, neither emptied nor half replaced.
    EXPECT_EQ(text(locked + "/labels.tsv"), "old labels\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(locked)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"labels.tsv"}));  // no temporary left
}

}  // namespace
}  // namespace sorvane
