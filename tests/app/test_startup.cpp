// Starts the real executable from a copy in a temporary folder, so that its run directory (and
// every file it writes) is that folder and never the build tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QSettings>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "app/build_info.h"
#include "output/digest.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// Runs a private copy of the built executable as a child process and judges it from outside: exit
// status, the two output streams, the files in its folder and its entries under /proc. A test
// prepares files and an environment, calls start(), and then either waits for the process to end
// by itself or waits until it catches a signal before sending that signal. The /proc helpers
// depend on the process id, so they are of use only between start() and the end of the process.
// The derived fixtures reuse this sequence for a list of signals, a table of command lines and the
// export command.
class Executable : public testing::Test {
protected:
    void SetUp() override {
        // copy_file throws when it fails, so GoogleTest reports that and does not go on to the
        // test body.
        copy = run.path() / "sorvane";
        fs::copy_file(SORVANE_EXECUTABLE, copy);
    }

    // The default working directory is "/", not the folder of the executable, so finding the
    // process in its run directory later shows that it moved there itself.
    void start(const QProcessEnvironment& environment, const QStringList& arguments = {},
               const fs::path& workingDirectory = "/") {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
        process.start(QString::fromStdString(copy.string()), arguments);
        // A failed ASSERT returns from start() only, and the calling test goes on. Its next wait
        // then fails too, because there is no running process to wait for.
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Waits (up to 30 s) until the process has put its handler on `signal`.
    bool waitUntilItCatches(int signal) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // A steady clock keeps the limit right even if the system time is changed during the wait.
        while (!catches(signal) && std::chrono::steady_clock::now() < deadline) {
            QThread::msleep(20);
        }
        // Asks once more, since the loop also ends on the deadline and the handler may have
        // appeared after the last look.
        return catches(signal);
    }

    // The kernel gives this link as a resolved absolute path, which is why callers compare it with
    // fs::canonical() of the expected folder. read_symlink throws if the process is gone.
    fs::path currentDirectory() const {
        return fs::read_symlink("/proc/" + std::to_string(process.processId()) + "/cwd");
    }

    // True once the process has put its handler on `signal`: sending it earlier would kill it.
    bool catches(int signal) const {
        // Opened anew on each call to get the present state. If the process has ended, the stream
        // does not open, the loop is skipped and the answer is false.
        std::ifstream status("/proc/" + std::to_string(process.processId()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0) {
                // The mask is hexadecimal and signal n is bit n - 1: SIGTERM is 15, so a mask of
                // 4000 shifted right by 14 leaves 1. substr(7) drops "SigCgt:", and stoull skips
                // the blank that follows.
                return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
            }
        }
        return false;
    }

    // Returns the exact bytes, so even an added line end would make the comparisons with "7" or
    // "991" fail.
    std::string resumeFile() const {
        const auto bytes = test::readFile(run.path() / "breakpoint.txt");
        return {bytes.begin(), bytes.end()};
    }

    // Members are destroyed in reverse order, so process goes before run. Its destructor kills a
    // child that a failed test left running, and the folder object outlives that child.
    test::TempDir run;
    fs::path copy;
    QProcess process;
};

TEST_F(Executable, WithoutADisplayReportsTheFatalErrorAndEndsWith255) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // Names the platform explicitly, since an inherited value such as "offscreen" would let the
    // window open without a display.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // A known value stored beforehand makes any overwrite visible at the end of the test.
    run.write("breakpoint.txt", std::string("7"));
    start(environment);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);  // no abort
    EXPECT_EQ(process.exitCode(), 255);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(
        errors.contains(QStringLiteral("运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n")))
        << errors.toStdString();
    EXPECT_EQ(resumeFile(), "7");  // the resume point is not written
}

class Signals : public Executable, public testing::WithParamInterface<int> {};

// A process killed by the signal itself would be reported as CrashExit. NormalExit with code 0
// therefore shows that the handler turned the signal into an ordinary end.
TEST_P(Signals, CloseTheWindowTheOrderlyWay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.write("breakpoint.txt", std::string("7"));
    start(environment);
    ASSERT_TRUE(waitUntilItCatches(GetParam()));
    // Start-up made the run directory (the writable folder of the executable) current.
    EXPECT_EQ(currentDirectory(), fs::canonical(run.path()));
    ::kill(static_cast<pid_t>(process.processId()), GetParam());
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(resumeFile(), "7");  // nothing loaded: the stored value stays
}

INSTANTIATE_TEST_SUITE_P(Termination, Signals, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& param) {
                             // Gives the name without its prefix, so SIGTERM yields "TERM" as the
                             // last part of the test name. This GNU function returns null for an
                             // unknown number, from which no string may be built, so the list must
                             // hold valid signals.
                             return std::string(sigabbrev_np(param.param));
                         });

TEST_F(Executable, LoadsTheFolderGivenAtStartIntoTheRunDirectoryGiven) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // QSettings places its file by organisation and application below XDG_CONFIG_HOME. Pointing
    // that variable into the temporary folder spares the user's own settings and ensures that the
    // file does not exist before this process writes it.
    const fs::path settingsFile = run.path() / "config" / "Sorvane" / "Sorvane.conf";
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((run.path() / "config").string()));
    run.write("input/ab_1.png", std::string("x"));
    // Both paths are relative to the folder the tool is started in.
    start(environment, {"--run-dir", "made/run", "input"}, run.path());
    ASSERT_TRUE(waitUntilItCatches(SIGTERM));
    const fs::path runDirectory = run.path() / "made" / "run";
    EXPECT_EQ(currentDirectory(), fs::canonical(runDirectory));
    // A close during the load keeps the stored resume point, so wait until the load has
    // finished: it then remembers the folder among the recent ones.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(settingsFile) && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(fs::exists(settingsFile));
    const auto settings = test::readFile(settingsFile);
    // The argument was the relative "input", yet the absolute path is expected: it has to be
    // resolved against the starting folder although the process changes its current directory.
    EXPECT_NE(std::string(settings.begin(), settings.end()).find((run.path() / "input").string()),
              std::string::npos);
    // The load at start made the output folder in the run directory.
    EXPECT_TRUE(fs::is_directory(runDirectory / "samples_new"));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // No resume file was put here beforehand, so its presence shows that this run wrote one,
    // unlike the signal tests where nothing was loaded.
    EXPECT_TRUE(fs::exists(runDirectory / "breakpoint.txt"));
    EXPECT_FALSE(fs::exists(run.path() / "samples_new"));  // nothing beside the executable
    EXPECT_FALSE(fs::exists(run.path() / "breakpoint.txt"));
}

// Runs without any display: these must never reach the window system.
struct WithoutWindow {
    // Also serves as the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* desc;
    QStringList arguments;
    int exitCode;
    std::string standardOutput;  // contained in stdout
    std::string standardError;   // contained in stderr
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const WithoutWindow& c, std::ostream* os) {
    *os << c.desc;
}

// Each case gets a fresh folder with its own copy, which the count of directory entries at the end
// of the test relies on.
class CommandLine : public Executable, public testing::WithParamInterface<WithoutWindow> {};

TEST_P(CommandLine, EndsWithoutADisplay) {
    const WithoutWindow& c = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        // QT_QPA_PLATFORM goes as well: an inherited "offscreen" would let a window be created
        // unnoticed.
        environment.remove(name);
    }
    start(environment, c.arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode);
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_NE(out.find(c.standardOutput), std::string::npos) << out;
    EXPECT_NE(err.find(c.standardError), std::string::npos) << err;
    // Picks the stream that should have stayed silent: stderr for a run ending with 0, such as
    // Version, and stdout for one ending with 1 or 2, such as UnknownOption.
    EXPECT_EQ(c.exitCode == 0 ? err : out, "");
    // No run directory was used: nothing but the executable in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(run.path()), fs::directory_iterator()), 1);
}

// The exit codes fall into three groups: 0 when the request was answered, 2 when the arguments are
// wrong, and 1 when they are valid but the command cannot do its work.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        WithoutWindow{"Help", {"--help"}, 0, "Usage: sorvane [options] [FOLDER]", ""},
        WithoutWindow{
            "Version", {"--version"}, 0, std::string("sorvane ") + build::kVersion + "\n", ""},
        WithoutWindow{"UnknownOption",
                      {"--bogus"},
                      2,
                      "",
                      "sorvane: Unknown option 'bogus'.\nUsage: sorvane [options] [FOLDER]"},
        WithoutWindow{"TwoFolders",
                      {"a", "b"},
                      2,
                      "",
                      "sorvane: only one FOLDER may be given.\nUsage: sorvane"},
        WithoutWindow{
            "ExportHelp", {"export", "--help"}, 0, "Usage: sorvane export [options] [FOLDER]", ""},
        WithoutWindow{"ExportUnknownFormat",
                      {"export", "--format", "xml"},
                      2,
                      "",
                      "sorvane: --format is tsv, jsonl or csv.\nUsage: sorvane export"},
        // The run directory (the executable's folder) is not created into: no samples_new.
        WithoutWindow{
            "ExportWithoutSamplesNew", {"export"}, 1, "", "sorvane: no samples_new folder in "},
        WithoutWindow{"CheckWithoutSamplesNew",
                      {"export", "--check"},
                      1,
                      "",
                      "sorvane: no samples_new folder in "}),
    [](const testing::TestParamInfo<WithoutWindow>& param) {
        return std::string(param.param.desc);
    });

TEST_F(Executable, ASecondStartOnTheSameRunDirectoryEndsWritingNothing) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.write("breakpoint.txt", std::string("991"));
    start(environment);
    ASSERT_TRUE(waitUntilItCatches(SIGTERM));  // the first one runs, holding the lock

    // A separate object, because process still belongs to the first instance, which has to stay
    // alive while this one is refused.
    QProcess second;
    QProcessEnvironment withoutDisplay = environment;
    withoutDisplay.remove("DISPLAY");
    withoutDisplay.remove("WAYLAND_DISPLAY");
    second.setProcessEnvironment(withoutDisplay);
    second.start(QString::fromStdString(copy.string()),
                 {QString::fromStdString((run.path() / "input").string())});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    const std::string err = second.readAllStandardError().toStdString();
    // The id expected is that of the first process, so a message naming the second one itself
    // would fail.
    EXPECT_NE(err.find("is in use by process " + std::to_string(process.processId())),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(run.path() / "samples_new"));
    EXPECT_EQ(resumeFile(), "991");

    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);  // leaves its lock file behind
    // SIGKILL cannot be caught, so the process gets no chance to tidy up. The wait is needed
    // before start() is called again, as QProcess does not start while its previous child is
    // running.
    ASSERT_TRUE(process.waitForFinished(30000));
    start(environment);  // and the next start takes it over
    // process now refers to the new child, so this looks at the new id.
    ASSERT_TRUE(waitUntilItCatches(SIGTERM));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

class Export : public Executable {
protected:
    // The environment of a session without any display; settings in a folder of the test's own.
    QProcessEnvironment withoutDisplay() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        // CheckComparesTheFolderLoadedLast writes its settings file below this same folder for the
        // command to find.
        environment.insert("XDG_CONFIG_HOME",
                           QString::fromStdString((run.path() / "config").string()));
        return environment;
    }

    // Makes a saved output in run directory "R" with the label's bytes unchanged in its name. The
    // content is just "BM", so it serves tests that depend on names, not on a readable picture.
    std::string output(const std::string& label, const std::string& digest) const {
        return run.write("R/samples_new/" + label + "_" + digest + ".bmp", std::string("BM"));
    }

    // Has the form of an MD5 digest, 32 hexadecimal digits, for tests that do not match an output
    // to a source by content.
    static constexpr const char* kDigest = "0123456789abcdef0123456789abcdef";
};

TEST_F(Export, WritesTheLabelFileWithoutADisplay) {
    // The three labels cover a quote that JSON must escape, a plain one, and a lone byte 0xff,
    // which cannot occur in UTF-8. They are not created in the order expected in the file, where
    // "aB" precedes "x\"y".
    output("x\"y", kDigest);
    output("aB", kDigest);
    output("\xff", kDigest);
    start(withoutDisplay(), {"export", "--run-dir", "R", "--format", "jsonl"}, run.path());
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const fs::path labels = run.path() / "R" / "labels.jsonl";
    EXPECT_EQ(process.readAllStandardOutput().toStdString(),
              "2 labels written to " + labels.string() + "\n");
    // The sample left out is reported on stderr with its byte spelt as the four characters \xff,
    // and the exit code is still 0.
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              std::string("sorvane: \\xff_") + kDigest + ".bmp: label is not UTF-8, left out\n");
    const auto bytes = test::readFile(labels);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              std::string("{\"file_name\": \"samples_new/aB_") + kDigest +
                  ".bmp\", \"text\": \"aB\", \"accepted\": false}\n"
                  "{\"file_name\": \"samples_new/x\\\"y_" +
                  kDigest + ".bmp\", \"text\": \"x\\\"y\", \"accepted\": false}\n");
}

// Paths whose bytes are not UTF-8 are used as given, never as another spelling. A shell passes
// them, since QProcess would encode its arguments as UTF-8.
TEST_F(Export, KeepsBytesThatAreNotUtf8InEveryPath) {
    // The path stays a std::string, since a QString would replace the byte 0xff. The hexadecimal
    // escape ends at the slash because that is no hexadecimal digit; a letter from a to f there
    // would be read as part of it.
    run.write("R\xff/samples_new/aB_" + std::string(kDigest) + ".bmp", std::string("BM"));
    process.setProcessEnvironment(withoutDisplay());
    process.setWorkingDirectory(QString::fromStdString(run.str()));
    // The argument after the script becomes $0, here the path of the copy. printf turns the octal
    // \377 and \376 into the bytes 0xff and 0xfe, and exec replaces the shell, so the exit code
    // and output are those of the tool.
    process.start("/bin/sh", {"-c",
                              "exec \"$0\" export --run-dir \"$(printf 'R\\377')\" --out "
                              "\"$(printf 'R\\377/l\\376.csv')\"",
                              QString::fromStdString(copy.string())});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // --out is taken from the starting folder. Taken from the run directory, the same argument
    // would lead to a second "R\xff" inside the first.
    const fs::path labels = run.path() / "R\xff" / "l\xfe.csv";
    EXPECT_EQ(process.readAllStandardOutput().toStdString(),
              "1 labels written to " + labels.string() + "\n");
    const auto bytes = test::readFile(labels);  // csv, as its extension says
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.end()),
        "file_name,text,accepted\nsamples_new/aB_" + std::string(kDigest) + ".bmp,aB,false\n");
}

// Without FOLDER, --check compares the folder the window loaded last, from its settings.
TEST_F(Export, CheckComparesTheFolderLoadedLast) {
    const std::string last = (run.path() / "last").string();
    run.write("last/saved.png", std::string("saved"));
    run.write("last/new.png", std::string("new"));
    const std::string saved = "saved";
    // The digest is that of the bytes in last/saved.png, which ties this output to that source.
    // new.png has no such match and is the one to be reported.
    output("saved", md5Hex({reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()}));
    {
        // The block matters: the destructor of QSettings writes pending changes to disk, so the
        // file is complete before the command starts.
        QSettings settings(
            QString::fromStdString((run.path() / "config/Sorvane/Sorvane.conf").string()),
            QSettings::IniFormat);
        // The most recent folder stands first. "/elsewhere" gives the command a second entry that
        // it must not choose.
        settings.setValue("recentFolders", QStringList{QString::fromStdString(last), "/elsewhere"});
    }
    start(withoutDisplay(), {"export", "--run-dir", "R", "--check"}, run.path());
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("no output yet: " + last + "/new.png\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("saved.png"), std::string::npos) << out;
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
}

TEST_F(Executable, ReportsARunDirectoryThatCannotBeCreated) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // A regular file in place of the parent folder makes creation fail for every user, even root,
    // whom missing permissions would not stop.
    const std::string file = run.write("plain", std::string("x"));
    start(environment, {"--run-dir", QString::fromStdString(file + "/run")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    const std::string err = process.readAllStandardError().toStdString();
    // The match ends at the colon, so the reason that follows may be worded in any way.
    EXPECT_NE(err.find("sorvane: cannot create " + file + "/run: "), std::string::npos) << err;
}

}  // namespace
}  // namespace sorvane
