/*
 * Tests the lock that keeps a run directory to one holder at a time. RunLock::acquire returns
 * either a RunLock, which holds the lock while it lives, or a RunLockRefused with the reason. The
 * tests take the lock in a child process, in the test process itself and around a spawned program,
 * and check when it becomes free again. They also read and rewrite the lock file, because a
 * refusal takes the holder's pid and kind from the text recorded there.
 */
#include "platform/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "platform/locations.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

bool acquired(const std::variant<RunLock, RunLockRefused>& outcome) {
    return std::holds_alternative<RunLock>(outcome);
}

// Turns an unexpected success into a value with -1 in its first two fields, so the caller's
// comparisons fail with a readable message instead of std::get throwing. The result is a copy and
// may outlive a temporary outcome.
RunLockRefused refusal(const std::variant<RunLock, RunLockRefused>& outcome) {
    return std::holds_alternative<RunLockRefused>(outcome) ? std::get<RunLockRefused>(outcome)
                                                           : RunLockRefused{-1, -1};
}

class RunLocks : public testing::Test {
protected:
    std::string recorded() const {
        const auto bytes = test::readFile(lockFilePath(dir.str()));
        return {bytes.begin(), bytes.end()};
    }

    test::TempDir dir;
};

TEST_F(RunLocks, AnotherProcessIsRefusedUntilTheHolderDies) {
    test::ChildProcess holder([this](int report) {
        const auto outcome = RunLock::acquire(dir.str(), RunLockHolder::Suggest);
        // One byte tells the parent that the attempt is over, so the parent does not race the
        // child for the lock. The odd (void)! discards the result of write without a compiler
        // warning.
        const char answer = acquired(outcome) ? 'y' : 'n';
        (void)!::write(report, &answer, 1);
        // pause returns after a handled signal, hence the loop. If the lock was refused, the loop
        // is skipped and the child ends after reporting 'n'.
        while (acquired(outcome)) {
            ::pause();  // holds the lock until killed
        }
    });
    ASSERT_EQ(holder.receive(1), "y");
    const std::string record = std::to_string(holder.pid()) + " suggest\n";
    EXPECT_EQ(recorded(), record);

    // Every refusal names the holder: a refused attempt leaves its record alone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const RunLockRefused refused = refusal(RunLock::acquire(dir.str(), RunLockHolder::Window));
        EXPECT_TRUE(refused.heldByAnother());
        EXPECT_EQ(refused.holderPid, holder.pid());
        EXPECT_EQ(refused.holder, RunLockHolder::Suggest);
        EXPECT_EQ(recorded(), record);
    }

    // The acquire that follows has no retry, so it counts on the child being gone, and its lock
    // with it, once kill returns.
    holder.kill();  // as a crash would: nothing released by hand
    EXPECT_TRUE(acquired(RunLock::acquire(dir.str(), RunLockHolder::Window)));
}

TEST_F(RunLocks, ASecondAcquireInTheSameProcessIsRefusedToo) {
    {
        auto first = RunLock::acquire(dir.str(), RunLockHolder::Window);
        ASSERT_TRUE(acquired(first));
        // This opens and closes the lock file while the same process holds the lock. The lock must
        // survive that; a classic fcntl record lock would be dropped at the close.
        EXPECT_EQ(recorded(), std::to_string(::getpid()) + " window\n");
        const RunLockRefused refused = refusal(RunLock::acquire(dir.str(), RunLockHolder::Window));
        // Zero separates "someone holds it" from a lock file that could not be opened, where error
        // carries an errno value.
        EXPECT_EQ(refused.error, 0);
        EXPECT_EQ(refused.holderPid, ::getpid());

        // A moved lock stays held; only its last owner lets go.
        RunLock moved = std::move(std::get<RunLock>(first));
        // Destroys the moved-from RunLock inside the variant. If that released the lock, the next
        // acquire would succeed.
        first = RunLockRefused{};
        EXPECT_FALSE(acquired(RunLock::acquire(dir.str(), RunLockHolder::Window)));
    }
    EXPECT_EQ(recorded(), "");  // released: no stale pid to name
    EXPECT_TRUE(acquired(RunLock::acquire(dir.str(), RunLockHolder::Window)));
}

// The holder's record as each version writes it; one this version does not know is still read
// for its pid.
TEST_F(RunLocks, ARefusalReadsWhatTheHolderRecorded) {
    const auto lock = RunLock::acquire(dir.str(), RunLockHolder::Window);
    ASSERT_TRUE(acquired(lock));
    const std::string pid = std::to_string(::getpid());
    // The record must start with the pid: "x 12" yields 0, and the later 12 is not searched for.
    // An unfamiliar word after a valid pid costs the kind but not the pid.
    const struct {
        std::string record;
        long pid;
        RunLockHolder holder;
    } cases[] = {
        {pid + " window\n", ::getpid(), RunLockHolder::Window},
        {pid + " suggest\n", ::getpid(), RunLockHolder::Suggest},
        {pid + "\n", ::getpid(), RunLockHolder::Unknown},  // written before holders were named
        {pid + " export-all\n", ::getpid(), RunLockHolder::Unknown},
        {"", 0, RunLockHolder::Unknown},  // not written yet
        {"x 12\n", 0, RunLockHolder::Unknown},
    };
    for (const auto& c : cases) {
        {
            // In place: the lock is on this file, which a rename would replace.
            std::ofstream file(lockFilePath(dir.str()), std::ios::binary | std::ios::trunc);
            file << c.record;
        }
        // Asks as Suggest while the lock was taken as Window, so an answer built from the caller's
        // own kind would fail the first row.
        const RunLockRefused refused = refusal(RunLock::acquire(dir.str(), RunLockHolder::Suggest));
        EXPECT_EQ(refused.holderPid, c.pid) << c.record;
        EXPECT_EQ(refused.holder, c.holder) << c.record;
        EXPECT_EQ(recorded(), c.record);
    }
}

TEST_F(RunLocks, AProgramStartedWhileLockedDoesNotKeepTheLock) {
    pid_t sleeper = 0;
    {
        const auto lock = RunLock::acquire(dir.str(), RunLockHolder::Window);
        ASSERT_TRUE(acquired(lock));
        char program[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {program, seconds, nullptr};
        // With no file actions given, the program inherits the descriptors that are not marked
        // close-on-exec. One left open for the lock file could hold the lock for the 60 seconds of
        // the sleep.
        ASSERT_EQ(::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    }
    // EXPECT rather than ASSERT, so a failure still reaches the lines that kill and reap the
    // sleeper.
    EXPECT_TRUE(acquired(RunLock::acquire(dir.str(), RunLockHolder::Window)));
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

TEST_F(RunLocks, SaysWhyTheLockFileCannotBeOpened) {
    dir.write("plain", std::string("x"));
    // A folder with the lock file's own name makes the open fail with EISDIR, the third row below.
    std::filesystem::create_directories(dir.path() / "taken" / kLockFileName);
    const struct {
        std::string runDirectory;
        int error;
    } cases[] = {
        {dir.str() + "/missing", ENOENT},
        {dir.str() + "/plain", ENOTDIR},
        {dir.str() + "/taken", EISDIR},
    };
    for (const auto& c : cases) {
        const RunLockRefused refused =
            refusal(RunLock::acquire(c.runDirectory, RunLockHolder::Window));
        EXPECT_EQ(refused.error, c.error) << c.runDirectory;
        EXPECT_EQ(refused.holderPid, 0) << c.runDirectory;
        EXPECT_FALSE(refused.heldByAnother()) << c.runDirectory;
    }
}

}  // namespace
}  // namespace sorvane
