/*
 * Checks file functions against the real Linux file system, mostly inside a temporary folder made
 * for each test. A write goes through a temporary file whose name carries the writer's pid and
 * start time; cleaning up reads both back and compares them with /proc, so the naming, the parsing
 * and the cleaning must agree on one format. Child processes stand for writers that still run or
 * have ended. Failures are checked in two forms: a plain false or empty answer, and an errno value
 * that tells the cause.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "support/bytes_read.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// Counts what lies directly in the folder, without going into subfolders, so a write test can see
// whether a temporary was left beside its target.
std::size_t entriesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

TEST(Files, ExecutableDirectoryHasNoTrailingSeparator) {
    const std::string folder = files::executableDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    // /proc/self/exe links to the running program. canonical resolves it, so the expected folder
    // does not depend on the working directory or on links in the path.
    EXPECT_EQ(fs::path(folder), fs::canonical("/proc/self/exe").parent_path());
}

// readWholeFile has one answer for failure, empty bytes, so an empty file and a missing one look
// alike to its caller. readFile, tested further down, tells them apart.
TEST(Files, ReadGivesWholeRegularFilesOnly) {
    test::TempDir dir;
    const std::string file = dir.write("a.bin", std::vector<std::uint8_t>{0, 1, 2, 255});
    EXPECT_EQ(files::readWholeFile(file), (files::Bytes{0, 1, 2, 255}));
    EXPECT_TRUE(files::readWholeFile(dir.write("empty", std::string())).empty());
    EXPECT_TRUE(files::readWholeFile(dir.str()).empty());
    EXPECT_TRUE(files::readWholeFile(dir.str() + "/missing").empty());
    EXPECT_TRUE(files::readWholeFile("").empty());
    // A FIFO with no writer would block a plain open; it must give empty bytes at once.
    const std::string fifo = dir.str() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(files::readWholeFile(fifo).empty());
    // /dev/zero has no end, so a read that went on until one would not return.
    EXPECT_TRUE(files::readWholeFile("/dev/zero").empty());
    const std::string link = dir.str() + "/link";
    // The target a.bin is relative, so it is looked up in the link's own folder. The read follows
    // the link and gets the file's 4 bytes.
    ASSERT_EQ(::symlink("a.bin", link.c_str()), 0);
    EXPECT_EQ(files::readWholeFile(link).size(), 4u);
}

// kMaxFileBytes + 1 is the smallest size over the limit, so a limit that is off by one shows here.
TEST(Files, FilesOverTheLimitReadAsEmpty) {
    test::TempDir dir;
    const std::string sparse = dir.str() + "/huge.png";
    // A sparse file costs no disk, yet claims more than the limit.
    ASSERT_EQ(::truncate(dir.write("huge.png", std::string("x")).c_str(),
                         static_cast<off_t>(files::kMaxFileBytes) + 1),
              0);
    EXPECT_TRUE(files::readWholeFile(sparse).empty());
}

TEST(Files, WriteReplacesAtomicallyAndCleansUp) {
    test::TempDir dir;
    // The old content is longer than the new, so writing over it in place without cutting it would
    // leave old bytes behind "new".
    const std::string target = dir.write("out.bmp", std::string("old content that is long"));
    EXPECT_TRUE(files::writeWholeFile(target, std::string("new")));
    EXPECT_EQ(test::readFile(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    // The one entry is the target; a second would be a temporary that was neither renamed nor
    // removed.
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // Writing no bytes is a success that leaves an empty file, not a failure.
    EXPECT_TRUE(files::writeWholeFile(target, std::string()));
    EXPECT_TRUE(test::readFile(target).empty());

    // Failures: no folder, a folder in the way, an empty path; none leaves a temporary behind.
    EXPECT_FALSE(files::writeWholeFile(dir.str() + "/missing/x.bmp", std::string("x")));
    fs::create_directory(dir.path() / "taken");
    dir.write("taken/inner", std::string("x"));
    EXPECT_FALSE(files::writeWholeFile(dir.str() + "/taken", std::string("x")));
    EXPECT_FALSE(files::writeWholeFile("", std::string("x")));
    // Just out.bmp and the folder taken: the failed writes added nothing.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken"));
}

TEST(Files, NewFilesGetTheUsualPermissions) {
    test::TempDir dir;
    // The umask belongs to the process, so it is set to a known value and put back after the
    // write. With 022 a file asked for as 0666 becomes 0644; a temporary made as 0600 and renamed
    // as it is would not pass.
    const mode_t old = ::umask(022);
    const std::string target = dir.str() + "/fresh.txt";
    ASSERT_TRUE(files::writeWholeFile(target, std::string("1")));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // st_mode also holds the file type, so only the nine permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Files, MakeDirectoryPathCreatesEveryLevel) {
    test::TempDir dir;
    const std::string deep = dir.str() + "/a/b/c";
    EXPECT_TRUE(files::makeDirectoryPath(deep));
    EXPECT_TRUE(files::isDirectory(deep));
    EXPECT_TRUE(files::makeDirectoryPath(deep));  // all exist: still a success
    EXPECT_TRUE(files::makeDirectoryPath(deep + "/"));
    dir.write("file", std::string("x"));
    // A regular file stands where a folder is needed, so nothing can be made below it.
    EXPECT_FALSE(files::makeDirectoryPath(dir.str() + "/file/sub"));
    EXPECT_FALSE(files::makeDirectoryPath(""));
}

TEST(Files, ExistenceAndDeletion) {
    test::TempDir dir;
    const std::string file = dir.write("f", std::string("x"));
    const std::string link = dir.str() + "/to-dir";
    // The link points at the temporary folder itself; isDirectory follows it and so says yes.
    ASSERT_EQ(::symlink(dir.str().c_str(), link.c_str()), 0);
    EXPECT_TRUE(files::pathExists(file));
    EXPECT_TRUE(files::pathExists(dir.str()));
    EXPECT_FALSE(files::isDirectory(file));
    EXPECT_TRUE(files::isDirectory(link));
    EXPECT_TRUE(files::deleteFile(file));
    EXPECT_FALSE(files::pathExists(file));
    EXPECT_FALSE(files::deleteFile(file));
    // Only files are deleted this way: a folder is refused.
    EXPECT_FALSE(files::deleteFile(dir.str()));
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// A name counts only in the exact form .sorvane-pid-start-n.tmp, because a match can lead to the
// file being deleted. Numbers are taken only as a writer spells them, so 4242 is read while 04242
// and +4242 are not. Pid 0 is refused but start time 0 is accepted, and a number too large for its
// type gives nullopt, not a wrapped value.
TEST(TemporaryFiles, OwnerIsReadOnlyFromOurOwnNames) {
    using Owner = files::TemporaryOwner;
    const struct {
        const char* name;
        std::optional<Owner> owner;
    } cases[] = {
        {".sorvane-4242-98765-0.tmp", Owner{4242, 98765}},
        {".sorvane-7-0-4294967295.tmp", Owner{7, 0}},
        {".sorvane-04242-98765-0.tmp", std::nullopt},  // leading zeros: not a name we write
        {".sorvane-4242-098765-0.tmp", std::nullopt},
        {".sorvane-4242-98765-00.tmp", std::nullopt},
        {".sorvane-4242-98765.tmp", std::nullopt},
        {".sorvane-4242-98765-0-1.tmp", std::nullopt},
        {".sorvane-0-98765-0.tmp", std::nullopt},
        {".sorvane--4242-98765-0.tmp", std::nullopt},
        {".sorvane-+4242-98765-0.tmp", std::nullopt},
        {".sorvane-4242-+98765-0.tmp", std::nullopt},
        {".sorvane-4242 -98765-0.tmp", std::nullopt},
        {".sorvane-99999999999-98765-0.tmp", std::nullopt},  // past any pid
        {".sorvane-4242-99999999999999999999999-0.tmp", std::nullopt},
        {".sorvane-4242-98765-0.tmp~", std::nullopt},
        {".sorvane-4242-98765-0.tmp.bmp", std::nullopt},
        {"sorvane-4242-98765-0.tmp", std::nullopt},  // not hidden
        {".Sorvane-4242-98765-0.tmp", std::nullopt},
        {".sorvane-.tmp", std::nullopt},
        // The form of unreleased builds, ".<name>.tmp-<pid>-<n>", is no writer's of ours.
        {".sorvane-4242-98765-0.tmp.tmp-99-3", std::nullopt},
        {".ab_1.bmp.tmp-4242-0", std::nullopt},
        {".breakpoint.txt.tmp-7-15", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::temporaryOwner(c.name), c.owner) << c.name;
    }
}

// A /proc/<pid>/stat line with the given command name and start time (field 22).
std::string statLine(const std::string& command, const std::string& start,
                     const std::string& after = " 8192 77\n") {
    // The state S is field 3, and the loop fills fields 4 to 21 with their own number times 11. A
    // parser that stops one field early reads 231, and one field late 8192, so neither can pass
    // for the start time.
    std::string line = "4242 (" + command + ") S";
    for (int field = 4; field < 22; ++field) {
        line += ' ';
        line += std::to_string(field * 11);
    }
    return line + " " + start + after;
}

// Counting starts at the last ")", since the command name may hold that character and spaces too.
// The value must be a whole unsigned 64-bit number, so 12a and -1 give nullopt. The line cut to 40
// characters ends after field 12, well short of field 22.
TEST(TemporaryFiles, StartTimeIsFieldTwentyTwoCountedAfterTheCommandName) {
    const struct {
        std::string line;
        std::optional<std::uint64_t> start;
    } cases[] = {
        {statLine("sorvane", "987654"), 987654},
        {statLine("a b) 1 2 3", "987654"), 987654},  // a name may hold spaces and ")"
        {statLine(")", "5"), 5},
        {statLine("x", "18446744073709551615"), UINT64_MAX},
        {statLine("x", "1", ""), 1},  // nothing after it
        {statLine("x", "12a"), std::nullopt},
        {statLine("x", "-1"), std::nullopt},
        {statLine("x", "99999999999999999999999"), std::nullopt},
        {statLine("x", "1").substr(0, 40), std::nullopt},  // cut short
        {"4242 sorvane S 1 2 3", std::nullopt},            // no ")"
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::startTimeFromStat(c.line), c.start) << c.line;
    }
    // A process keeps its start time for life, so two reads must agree. Together with the pid it
    // tells this process from a later one that gets the same pid.
    const auto ours = files::processStartTime(::getpid());
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(files::processStartTime(::getpid()), ours);
    // No process has an entry for pid 0 in /proc, so there is no time to give.
    EXPECT_EQ(files::processStartTime(0), std::nullopt);
}

// Reads the names of the files created in a folder while it is watched.
class CreationWatch {
public:
    // IN_NONBLOCK lets a later read return at once when no event waits. Only what happens after
    // this point is seen, so the watch must be made before the write it observes.
    explicit CreationWatch(const std::string& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
    }
    ~CreationWatch() { ::close(fd_); }
    // A copy would hold the same descriptor, and both destructors would close it.
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    // Takes the events out of the queue, so a second call gives only names created since the
    // first. The loop ends when read gives -1, as it does once the queue is empty.
    std::vector<std::string> created() const {
        std::vector<std::string> names;
        // Events are read in place through a pointer, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                names.emplace_back(event->name);
                // Events vary in size: the name follows the fixed part, and len counts it with its
                // padding zeros.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int fd_;
};

TEST(TemporaryFiles, TheTemporaryNamesItsWriterInAFewBytes) {
    test::TempDir dir;
    const CreationWatch watch(dir.str());
    // The longest name a folder takes: the temporary beside it must fit as well.
    const std::string longest(251, 'a');
    // The final name has 251 + 4 = 255 bytes, the usual limit on Linux. A temporary named after
    // its target plus a suffix would be too long to create.
    ASSERT_EQ(files::replaceFile(dir.str() + "/" + longest + ".bmp", files::Bytes{1}), 0);
    const std::vector<std::string> created = watch.created();
    // A rename raises a move event and not IN_CREATE, so the one creation seen is the temporary,
    // even though that name is gone by now.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_LT(created[0].size(), 64u);
    // Ties writer and parser together: the name chosen by replaceFile must be read back by
    // temporaryOwner as this very process.
    EXPECT_EQ(files::temporaryOwner(created[0]),
              (files::TemporaryOwner{::getpid(), files::processStartTime(::getpid()).value()}));
    EXPECT_EQ(files::listNames(dir.str()), std::vector<std::string>{longest + ".bmp"});
}

// A folder of temporaries, each named for a writer that runs or not.
class StaleTemporaries : public testing::Test {
protected:
    // Spells out the name that a writer with this pid and start time gives its n-th file. The
    // format is written by hand here, so a change to the real one has to be made here as well.
    std::string name(long pid, std::uint64_t start, int n = 0) const {
        return ".sorvane-" + std::to_string(pid) + "-" + std::to_string(start) + "-" +
               std::to_string(n) + ".tmp";
    }
    void put(const std::string& fileName) { dir.write(fileName, std::string("half")); }
    // Sorted because a folder is listed in no fixed order.
    std::vector<std::string> names() const {
        std::vector<std::string> all = files::listNames(dir.str());
        std::sort(all.begin(), all.end());
        return all;
    }
    // A pid that no process has: a child's, once it has been reaped.
    static long freedPid() {
        // The child does nothing; only its pid matters, and it is read before the child is ended.
        test::ChildProcess child([](int) {});
        const long pid = child.pid();
        child.kill();
        return pid;
    }

    test::TempDir dir;
    const long self = ::getpid();
    // value() throws if /proc gives no start time, so no test goes on with a wrong one.
    const std::uint64_t selfStart = files::processStartTime(::getpid()).value();
};

TEST_F(StaleTemporaries, GoOnlyWhenTheirWriterIsGone) {
    // A live writer that renamed itself, so its /proc line's command name holds ")" and spaces;
    // the start time it read for itself before must still be found.
    test::ChildProcess writer([](int report) {
        // This runs in the child. It sends its start time only after renaming itself, so once the
        // parent has received the number, the odd command name is in place.
        const std::string start = std::to_string(files::processStartTime(::getpid()).value());
        ::prctl(PR_SET_NAME, "w) 1 2 (3");
        (void)!::write(report, start.data(), start.size());
    });
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so 20 bytes are enough for
    // any start time.
    const std::uint64_t writerStart = std::stoull(writer.receive(20));
    EXPECT_EQ(files::processStartTime(writer.pid()), writerStart);
    // Kept apart because the file name is built from it again after the writer has been killed.
    const long writerPid = writer.pid();
    const long gone = freedPid();
    const std::string goneNumber = std::to_string(gone);

    // The look-alikes carry the pid of a process that has ended, so a looser match on the name
    // would take them for stale files and delete them.
    const std::vector<std::string> kept = {
        name(self, selfStart),               // ours, live
        name(writerPid, writerStart),        // another live writer
        ".ab.bmp.tmp-" + goneNumber + "-3",  // an unreleased build's form: not ours
        // Look-alikes of names that would go.
        name(gone, 1) + "~",
        name(gone, 1).substr(1),
        ".sorvane-" + goneNumber + "-01-0.tmp",
        ".sorvane-" + goneNumber + "-1.tmp",
        "." + goneNumber + ".tmp",
        "ab_" + goneNumber + ".bmp",
    };
    // Start times are compared for equality, so a difference of one in either direction is enough:
    // selfStart + 1 and writerStart - 1 both fail to match the process that now has the pid.
    const std::vector<std::string> removed = {
        name(gone, 1),                        // its writer ended
        name(self, selfStart + 1),            // our pid, but an earlier process's
        name(writerPid, writerStart - 1, 7),  // the writer's pid, reused
    };
    for (const auto& fileName : kept) {
        put(fileName);
    }
    for (const auto& fileName : removed) {
        put(fileName);
    }
    // names() gives a sorted list, so the expected one is sorted to match.
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());

    // The count alone could be right with the wrong files gone, so the names left over are
    // compared too.
    EXPECT_EQ(files::removeStaleTemporaries(dir.str()), removed.size());
    EXPECT_EQ(names(), expected);

    // Once the writer is killed, its file goes too; ours stays while we run.
    writer.kill();
    // The first call took the other three, so only the file of the killed writer is left to go.
    EXPECT_EQ(files::removeStaleTemporaries(dir.str()), 1u);
    EXPECT_TRUE(files::pathExists(dir.str() + "/" + name(self, selfStart)));
    EXPECT_FALSE(files::pathExists(dir.str() + "/" + name(writerPid, writerStart)));
    EXPECT_EQ(files::removeStaleTemporaries(dir.str() + "/missing"), 0u);
}

// replaceFile returns 0 or the errno value of the failure, where writeWholeFile gives only true or
// false.
TEST(ReplaceFile, SaysWhyAWriteFailed) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "taken" / "inside");
    EXPECT_EQ(files::replaceFile(dir.str() + "/taken", files::Bytes{1}), EISDIR);
    EXPECT_EQ(files::replaceFile(dir.str() + "/missing/file", files::Bytes{1}), ENOENT);
    EXPECT_EQ(files::replaceFile(dir.str() + "/ok", files::Bytes{1, 2}), 0);
    std::vector<std::string> names = files::listNames(dir.str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ok", "taken"}));  // no temporary left
    // The two spellings differ, so comparing the paths as text would say no; the files themselves
    // must be compared.
    EXPECT_TRUE(files::sameFile(dir.str() + "/ok", dir.str() + "/./ok"));
    EXPECT_FALSE(files::sameFile(dir.str() + "/ok", dir.str() + "/taken"));
    EXPECT_FALSE(files::sameFile(dir.str() + "/ok", dir.str() + "/missing"));
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// The effective user is asked for, since access to files is decided by it and not by the real
// user.
bool isRoot() {
    return ::geteuid() == 0;  // root opens and lists whatever the permissions say
}

// A folder with one thing of each kind a read or a listing can meet.
class FileKinds : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on a half-made
    // folder. Mode 0 on locked and closed sets up the EACCES cases.
    void SetUp() override {
        dir.write("four.bin", std::vector<std::uint8_t>{0, 1, 2, 255});
        dir.write("folder/inner", std::string("x"));
        ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
        // Sparse: costs no disk, yet claims one byte more than a whole read may take.
        ASSERT_EQ(::truncate(dir.write("huge", std::string("head")).c_str(),
                             static_cast<off_t>(files::kMaxFileBytes) + 1),
                  0);
        dir.write("locked", std::string("secret"));
        ::chmod(path("locked").c_str(), 0);
        fs::create_directory(dir.path() / "closed");
        ::chmod(path("closed").c_str(), 0);
    }
    std::string path(const std::string& name) const { return dir.str() + "/" + name; }

    test::TempDir dir;
};

// The causes stay apart: a path below a file is ENOTDIR, a folder is EISDIR, and a pipe or device
// is EINVAL because it is no regular file. The row for locked depends on the user, as root can
// read it.
TEST_F(FileKinds, ReadSaysWhyItGaveNoBytes) {
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {path("missing"), ENOENT},     {"", ENOENT},
        {path("four.bin/x"), ENOTDIR}, {path("folder"), EISDIR},
        {path("pipe"), EINVAL},        {"/dev/zero", EINVAL},
        {path("huge"), EFBIG},         {path("locked"), isRoot() ? 0 : EACCES},
    };
    for (const auto& c : cases) {
        const files::ReadResult read = files::readFile(c.path);
        EXPECT_EQ(read.error, c.error) << c.path;
        EXPECT_EQ(read.ok(), c.error == 0) << c.path;
        // On an error no bytes are given, so part of a file cannot be taken for the whole.
        if (c.error != 0) {
            EXPECT_TRUE(read.bytes.empty()) << c.path;
        }
    }
    EXPECT_EQ(files::readFile(path("four.bin")).bytes, (files::Bytes{0, 1, 2, 255}));
}

TEST_F(FileKinds, PrefixStopsAtItsLengthWhateverTheFileSize) {
    const auto before = test::bytesReadSoFar();
    const files::ReadResult head = files::readFilePrefix(path("huge"), 6);
    const auto after = test::bytesReadSoFar();
    ASSERT_TRUE(head.ok());
    // The file begins with the 4 bytes of "head" and the rest is a hole that reads as zeros, so a
    // prefix of 6 ends in two zeros.
    EXPECT_EQ(head.bytes, (files::Bytes{'h', 'e', 'a', 'd', 0, 0}));
    // Both counts are optional; without them the check on the amount read is left out.
    if (before && after) {
        EXPECT_LT(*after - *before, 4096u);  // not the gigabyte behind it
    }

    // A length beyond the end is no error: 100 bytes are asked for and the 4 there are come back.
    EXPECT_EQ(files::readFilePrefix(path("four.bin"), 100).bytes, (files::Bytes{0, 1, 2, 255}));
    EXPECT_EQ(files::readFilePrefix(path("four.bin"), 4).bytes, (files::Bytes{0, 1, 2, 255}));
    // Length 0 succeeds with no bytes, so callers must ask ok() and not whether the bytes are
    // empty.
    const files::ReadResult none = files::readFilePrefix(path("four.bin"), 0);
    EXPECT_TRUE(none.ok());
    EXPECT_TRUE(none.bytes.empty());

    // The causes match those of readFile, except for size: huge gives EFBIG there, but its first
    // bytes here.
    EXPECT_EQ(files::readFilePrefix(path("missing"), 8).error, ENOENT);
    EXPECT_EQ(files::readFilePrefix(path("folder"), 8).error, EISDIR);
    EXPECT_EQ(files::readFilePrefix(path("pipe"), 8).error, EINVAL);
}

TEST_F(FileKinds, FoldersSayWhyTheyCannotBeListedOrMade) {
    std::vector<std::string> names = files::listFolder(dir.str()).names;
    std::sort(names.begin(), names.end());
    // Entries are listed whatever their kind or mode, because listing needs rights on the folder
    // and not on what lies in it.
    EXPECT_EQ(names,
              (std::vector<std::string>{"closed", "folder", "four.bin", "huge", "locked", "pipe"}));
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.str(), 0},
        {path("folder"), 0},
        {path("missing"), ENOENT},
        {"", ENOENT},
        {path("four.bin"), ENOTDIR},
        {path("four.bin/x"), ENOTDIR},
        {path("closed"), isRoot() ? 0 : EACCES},
    };
    for (const auto& c : cases) {
        // folderProblem and listFolder must give the same errno for a path, so asking first tells
        // what the listing would say.
        EXPECT_EQ(files::folderProblem(c.path), c.error) << c.path;
        const files::ListResult list = files::listFolder(c.path);
        EXPECT_EQ(list.error, c.error) << c.path;
        EXPECT_EQ(list.ok(), c.error == 0) << c.path;
    }

    EXPECT_EQ(files::makeDirectories(path("a/b/c")), 0);
    EXPECT_EQ(files::makeDirectories(path("a/b/c")), 0);
    // An existing path is a success only if it is a folder; a file at its end or in its middle
    // gives ENOTDIR.
    EXPECT_EQ(files::makeDirectories(path("four.bin")), ENOTDIR);
    EXPECT_EQ(files::makeDirectories(path("four.bin/sub/deeper")), ENOTDIR);
    EXPECT_EQ(files::makeDirectories(""), ENOENT);
    // Root may create entries in closed in spite of its mode 0, so EACCES is expected only for
    // other users.
    if (!isRoot()) {
        EXPECT_EQ(files::makeDirectories(path("closed/sub")), EACCES);
    }
}

}  // namespace
}  // namespace sorvane
