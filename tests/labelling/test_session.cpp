// The labelling session without a window: sequences of user actions and what they leave on disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <map>

#include "platform/files.h"
#include "session_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Captions;
using test::samplePicture;
using test::SessionTest;

// ---- Sequences of actions on three samples ----------------------------------------------------

// Restart: the window closes and the tool starts again over the same run directory.
enum class Act { Load, Next, Previous, Toggle0, Toggle1, Clear, Close, Restart };

// One run over the same three samples: what is stored at the start, the actions, and everything
// that must hold at the end. Nothing is checked between the actions except that loads and closes
// succeed.
struct SequenceCase {
    const char* desc;
    const char* storedResume;  // nullptr: no resume file at the start
    std::vector<Act> acts;
    // The label is the spelling expected in the output's name, and the number counts samples from
    // 1. Rows may list them in any order, as the test sorts them.
    std::vector<std::string> outputs;  // "<label>@<sample number>"
    std::int32_t position;
    const char* resumeAfter;  // nullptr: no resume file at the end
    Captions captions;
};
// GoogleTest finds this by the type of its argument and prints the description for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.desc;
}

class Sequence : public SessionTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(Sequence, LeavesTheExpectedFilesPositionAndDisplay) {
    const SequenceCase& c = GetParam();
    // The bytes are kept because an output's name depends on the sample's content as well as on
    // its label.
    const std::vector<Bytes> sources = {addSample("aB3x_0001.png", 1), addSample("Cd_0002.png", 2),
                                        addSample("xyz9_0003.png", 3)};
    // Written byte for byte, so a row can store line ends or a value outside the list. With
    // nullptr no file is made, which is not the same as a stored 0.
    if (c.storedResume) {
        run.write("breakpoint.txt", std::string(c.storedResume));
    }
    for (const Act act : c.acts) {
        switch (act) {
            case Act::Load:
                // A failed load ends the test here, since the actions after it would run on an
                // empty list and fail for reasons that mislead.
                ASSERT_TRUE(load());
                break;
            case Act::Next:
                // Five presses after a load show the pattern. The first only shows sample 1, the
                // second to fourth save samples 1, 2 and 3, and the fifth finds nothing more to
                // do. Position and stored value both end at 3, with the last sample still shown.
                next();
                break;
            case Act::Previous:
                previous();
                break;
            case Act::Toggle0:
                // Toggles flip the letter each time. In "aB3x", one Toggle0 and three Toggle1 give
                // A, then b, B, b, so the next save is named "Ab3x".
                toggle(0);
                break;
            case Act::Toggle1:
                toggle(1);
                break;
            case Act::Clear:
                // A clear saves a changed sample before it goes back to the start. With 1 stored,
                // Load and Next show "Cd", Toggle0 makes it "cd", and the clear leaves the output
                // cd@2 and a stored 0.
                session.clearResumePoint(window);
                break;
            case Act::Close:
                // The save has to come first: it needs the sample still on display, and it may
                // refuse, in which case a window could stay open.
                EXPECT_TRUE(session.saveBeforeClose(window));
                EXPECT_EQ(session.close(), 0);
                break;
            case Act::Restart:
                // The old session ends just as it does for Close, so whatever the next one knows
                // must have come from the run directory.
                EXPECT_TRUE(session.saveBeforeClose(window));
                EXPECT_EQ(session.close(), 0);
                restart();
                break;
        }
    }
    std::vector<std::string> expected;
    for (const std::string& output : c.outputs) {
        const auto at = output.find('@');
        // For "Cd@2", at is 2, so the label is "Cd" and the number 2 picks sources[1].
        expected.push_back(
            outputName(output.substr(0, at), sources[std::stoul(output.substr(at + 1)) - 1]));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outputs(), expected);
    EXPECT_EQ(session.position(), c.position);
    // A missing file and a file holding 0 are different outcomes. Starting and closing without a
    // load must not create one.
    if (c.resumeAfter) {
        EXPECT_EQ(resumeFile(), c.resumeAfter);
    } else {
        EXPECT_FALSE(fs::exists(run.path() / "breakpoint.txt"));
    }
    EXPECT_EQ(captions(), c.captions);
}

using enum Act;
// Six empty captions, one for each button. This is what shows without a sample, and also for a
// sample whose name gives no label.
const Captions kNone(6, "");

// The stored value is the number of samples moved past, one less than the sample shown while
// stepping. In the row that starts again, two presses save sample 1 and show sample 2, storing 1.
// The new session loads at position 1, and its first press shows sample 2 again at position 2,
// with "Cd" not saved yet.
INSTANTIATE_TEST_SUITE_P(
    Actions, Sequence,
    testing::Values(
        SequenceCase{
            "start and close keep no resume file", nullptr, {Close}, {}, 0, nullptr, kNone},
        SequenceCase{"start and close keep the stored value", "7", {Close}, {}, 0, "7", kNone},
        SequenceCase{"load and close keep the stored value", "2", {Load, Close}, {}, 2, "2", kNone},
        SequenceCase{"load, close, start, load, close",
                     "2",
                     {Load, Restart, Load, Close},
                     {},
                     2,
                     "2",
                     kNone},
        SequenceCase{"a step, then start again, resumes after the last saved sample",
                     nullptr,
                     {Load, Next, Next, Restart, Load, Next},
                     {"aB3x@1"},
                     2,
                     "1",
                     Captions{"C", "d", "", "", "", ""}},
        SequenceCase{"CR LF before the stored value",
                     "\r\n1",
                     {Load, Next},
                     {},
                     2,
                     "1",
                     Captions{"C", "d", "", "", "", ""}},
        SequenceCase{"first next shows, saves nothing",
                     nullptr,
                     {Load, Next},
                     {},
                     1,
                     "0",
                     Captions{"a", "B", "3", "x", "", ""}},
        SequenceCase{"every sample saved to the end, where the last one stays",
                     nullptr,
                     {Load, Next, Next, Next, Next, Next},
                     {"aB3x@1", "Cd@2", "xyz9@3"},
                     3,
                     "3",
                     Captions{"x", "y", "z", "9", "", ""}},
        SequenceCase{"a toggle is saved by previous",
                     nullptr,
                     {Load, Next, Next, Toggle0, Previous},
                     {"aB3x@1", "cd@2"},
                     1,
                     "0",
                     Captions{"a", "B", "3", "x", "", ""}},
        SequenceCase{"a toggle is saved by a close",
                     nullptr,
                     {Load, Next, Toggle0, Close},
                     {"AB3x@1"},
                     1,
                     "0",
                     Captions{"A", "B", "3", "x", "", ""}},
        SequenceCase{"a toggle is saved by a reload",
                     nullptr,
                     {Load, Next, Toggle1, Load},
                     {"ab3x@1"},
                     0,
                     "0",
                     kNone},
        SequenceCase{"a toggle is saved by a clear",
                     "1",
                     {Load, Next, Toggle0, Clear, Close},
                     {"cd@2"},
                     0,
                     "0",
                     kNone},
        SequenceCase{"previous at the first sample keeps it and its change",
                     nullptr,
                     {Load, Next, Toggle0, Previous, Next},
                     {"AB3x@1"},
                     2,
                     "1",
                     Captions{"C", "d", "", "", "", ""}},
        SequenceCase{"a toggle undone is no change: nothing saved by previous",
                     nullptr,
                     {Load, Next, Next, Toggle0, Toggle0, Previous},
                     {"aB3x@1"},
                     1,
                     "0",
                     Captions{"a", "B", "3", "x", "", ""}},
        SequenceCase{"toggles name the file",
                     nullptr,
                     {Load, Next, Toggle0, Toggle1, Toggle1, Toggle1, Next},
                     {"Ab3x@1"},
                     2,
                     "1",
                     Captions{"C", "d", "", "", "", ""}},
        SequenceCase{"relabel after going back replaces the old spelling",
                     nullptr,
                     {Load, Next, Next, Previous, Toggle0, Next},
                     {"AB3x@1"},
                     2,
                     "1",
                     Captions{"C", "d", "", "", "", ""}},
        SequenceCase{"previous after a save shows the saved spelling",
                     nullptr,
                     {Load, Next, Toggle1, Next, Previous},
                     {"ab3x@1"},
                     1,
                     "0",
                     Captions{"a", "b", "3", "x", "", ""}},
        SequenceCase{"clear, then next shows the first sample",
                     "2",
                     {Load, Next, Clear, Next, Close},
                     {},
                     1,
                     "0",
                     Captions{"a", "B", "3", "x", "", ""}},
        SequenceCase{"toggles before any load do nothing",
                     nullptr,
                     {Toggle0, Next, Toggle0},
                     {},
                     0,
                     nullptr,
                     kNone}));

// ---- Loads ----------------------------------------------------------------------------------

TEST_F(SessionTest, LoadListsFilesFolderByFolderAndReportsTheCount) {
    // The names are chosen so that plain text order would be wrong: "b_10" sorts before "b_2" as
    // text, but the list must put 2 before 10. The subfolder's file is written second and must
    // still come after the files beside it.
    run.write("data/b_2.png", samplePicture(1));
    run.write("data/sub/c_3.png", samplePicture(2));
    run.write("data/b_10.png", samplePicture(3));
    // The slash at the end must not turn into a double slash in the listed paths.
    ASSERT_TRUE(load(run.str() + "/data/"));
    const auto& samples = session.state().samples;
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < static_cast<std::size_t>(samples.size()); ++i) {
        paths.push_back(samples.path(i));
        names.emplace_back(samples.name(i));
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{run.str() + "/data/b_2.png", run.str() + "/data/b_10.png",
                                        run.str() + "/data/sub/c_3.png"}));
    EXPECT_EQ(names, (std::vector<std::string>{"b_2.png", "b_10.png", "c_3.png"}));
    EXPECT_EQ(session.sampleCount(), 3);
    EXPECT_TRUE(session.loadedOnce());
    EXPECT_FALSE(session.loading());
    // Each busy mark the load set on the window has been taken back, or the window would stay
    // busy.
    EXPECT_EQ(window.busyDepth, 0);

    fs::remove_all(run.path() / "samples_new");  // made again on every load
    ASSERT_TRUE(load(run.str() + "/data/sub"));
    // The new list replaces the old one. Had it been added to, the count would be 4.
    EXPECT_EQ(session.sampleCount(), 1);
    EXPECT_TRUE(fs::is_directory(run.path() / "samples_new"));
}

TEST_F(SessionTest, ReloadClearsTheDisplayAtOnce) {
    addSample("aa_1.png", 15);
    addSample("bb_2.png", 16);
    // With 1 stored, the first press shows sample 2, "bb", which gives the reload something to
    // clear.
    run.write("breakpoint.txt", std::string("1"));
    ASSERT_TRUE(load());
    next();
    EXPECT_EQ(captions()[0], "b");
    addSample("sub/cc_3.png", 17);
    // Called on the session itself, this only starts the walk. The list arrives when window.finish
    // runs what was posted, and the checks between the two see the session in the middle of a
    // load.
    ASSERT_TRUE(session.loadSamples("", window));
    EXPECT_EQ(session.display(), nullptr);  // gone before the walk even ends
    EXPECT_TRUE(session.loading());
    ASSERT_TRUE(window.finish(session));
    EXPECT_EQ(session.display(), nullptr);
    // Sample 2 was on display with 1 stored, and the reload takes up that stored value, so the
    // next press shows "bb" once more.
    EXPECT_EQ(session.position(), 1);
    next();  // would have saved sample 1's picture under "bb" had the display stayed
    EXPECT_TRUE(outputs().empty());
    EXPECT_EQ(captions()[0], "b");
}

// Every action the user can take while a walk waits for events, one at a time.
struct DuringLoadCase {
    const char* desc;
    // Takes the session and the window as arguments, because the rows are built before any fixture
    // exists.
    std::function<void(LabellingSession&, WindowOperations&)> act;
};
void PrintTo(const DuringLoadCase& c, std::ostream* os) {
    *os << c.desc;
}
class DuringLoad : public SessionTest, public testing::WithParamInterface<DuringLoadCase> {};

// While a walk runs, the old list is on its way out and the new one is not there yet, so an action
// would pair a sample of one with a position in the other. The test starts a load, acts once, and
// only then lets the walk end.
TEST_P(DuringLoad, ActionsDoNothing) {
    addSample("aB_1.png", 1);
    addSample("cD_2.png", 2);
    ASSERT_TRUE(load());
    next();
    next();  // sample 2 on display, sample 1 saved
    // Taken before the load and compared after it, so both a file added and a file removed by the
    // action would show.
    const auto before = outputs();
    // Folder B has subfolders, so its walk waits for events between them.
    for (int i = 0; i < 3; ++i) {
        run.write("other/f" + std::to_string(i) + "/zz_" + std::to_string(i) + ".png",
                  samplePicture(10 + i));
    }
    ASSERT_TRUE(session.loadSamples(run.str() + "/other", window));
    GetParam().act(session, window);
    EXPECT_EQ(session.display(), nullptr);
    // The display goes at once, but the position stays where it was until the new list arrives.
    EXPECT_EQ(session.position(), 2);
    ASSERT_TRUE(window.finish(session));
    EXPECT_EQ(outputs(), before);  // nothing written, nothing removed
    // All three files of the other folder are listed, so the action did not stop the walk either.
    EXPECT_EQ(session.sampleCount(), 3);
    EXPECT_TRUE(window.messages.empty());
}

// A second load and a close do have an effect during a walk, so they are not in this list and have
// tests of their own below.
INSTANTIATE_TEST_SUITE_P(
    Actions, DuringLoad,
    testing::Values(
        DuringLoadCase{"next", [](LabellingSession& s, WindowOperations& w) { s.nextSample(w); }},
        DuringLoadCase{"previous",
                       [](LabellingSession& s, WindowOperations& w) { s.previousSample(w); }},
        DuringLoadCase{"toggle", [](LabellingSession& s, WindowOperations&) { s.toggleCase(0); }},
        DuringLoadCase{"clear",
                       [](LabellingSession& s, WindowOperations& w) { s.clearResumePoint(w); }}));

TEST_F(SessionTest, TheCountGrowsAsTheWalkGoesInsideOneFolder) {
    for (int i = 0; i < 50; ++i) {
        // One byte that is no picture is enough, because listing goes by the file and decodes
        // nothing.
        run.write("samples/s" + std::to_string(i) + "_" + std::to_string(i) + ".png",
                  std::string("x"));
    }
    std::vector<std::int64_t> counts;
    // Collects the count at every change the session reports while the load runs. The final
    // change, made once loading is over, is left out so that it cannot pass for progress.
    window.onChange = [&] {
        if (session.loading()) {
            counts.push_back(session.sampleCount());
        }
    };
    ASSERT_TRUE(load());
    ASSERT_GE(counts.size(), 2u);  // the count is handed over as it grows
    // Equal neighbours are allowed, as a change may be reported for another reason. A count that
    // falls is not.
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GT(counts.back(), 0);
    EXPECT_EQ(session.sampleCount(), 50);
}

TEST_F(SessionTest, ANewerLoadDuringAWalkWinsAndNoHalfListStays) {
    // The subfolders keep the first walk from ending within the call that starts it, so the second
    // load really meets it halfway.
    for (const char* file : {"a_1.png", "one/b_2.png", "two/c_3.png", "three/d_4.png"}) {
        addSample(file, 19);
    }
    ASSERT_TRUE(session.loadSamples("", window));
    ASSERT_TRUE(load());  // stops the first one, whose list never arrives
    // Runs whatever the stopped walk may still have posted. False after 200 ms means that nothing
    // came late.
    EXPECT_FALSE(window.runPosted(std::chrono::milliseconds(200)));
    // Two lists joined together would hold up to 8 entries for these 4 files.
    EXPECT_EQ(session.sampleCount(), 4);  // no sample listed twice
    EXPECT_FALSE(session.loading());
}

TEST_F(SessionTest, ACloseDuringAWalkStopsItAndKeepsTheStoredValue) {
    addSample("a_1.png", 20);
    addSample("one/b_2.png", 21);
    addSample("two/c_3.png", 22);
    run.write("breakpoint.txt", std::string("6"));
    ASSERT_TRUE(session.loadSamples("", window));
    EXPECT_EQ(session.close(), 0);
    // The result does not matter here. The point is to give a late delivery its chance to arrive
    // at a closed session before the checks.
    window.runPosted(std::chrono::milliseconds(200));
    // The folder has 3 samples, so a load that finished would have brought the position down to 3.
    // The 6 shows that no such position was written back.
    EXPECT_EQ(resumeFile(), "6");  // no load completed: nothing new to store
    EXPECT_EQ(session.state().samples.size(), 0);
    EXPECT_FALSE(session.loadedOnce());
}

TEST_F(SessionTest, LoadRemovesOnlyTemporariesOfWritersThatAreGone) {
    // A real process that has ended is the sure way to get a pid that names nobody. Waiting for it
    // matters: until then it stays a zombie and its pid is still taken.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its pid now names no process
    // A temporary's name carries the writer's pid and then its start time. Both are needed to tell
    // a running writer from a later process that was given the same pid.
    const std::string dead = ".sorvane-" + std::to_string(child) + "-5-0.tmp";
    const std::string live = ".ab_y.bmp.tmp-1-3";  // no writer's of ours
    run.write("samples_new/" + dead, std::string("half"));
    run.write("samples_new/" + live, std::string("half"));
    // One lies in the run directory itself, where the resume file is, so the clean-up has to cover
    // more than the output folder.
    run.write(".sorvane-" + std::to_string(child) + "-5-7.tmp", std::string("4"));
    run.write("samples_new/.hidden.tmp-12x", std::string("not ours"));
    // Process 1 runs, but one started at another time wrote the first: its pid was reused.
    const auto initStart = files::processStartTime(1);
    // Process 1 is always there on a running system, which makes its start time a dependable
    // example of a live writer.
    ASSERT_TRUE(initStart);
    // One more than the true start time, so the pid matches and the time does not: this writer
    // counts as gone. The next name has both right and must be left alone, as its file may still
    // be half written.
    const std::string reused = ".sorvane-1-" + std::to_string(*initStart + 1) + "-0.tmp";
    const std::string writing = ".sorvane-1-" + std::to_string(*initStart) + "-0.tmp";
    run.write("samples_new/" + reused, std::string("half"));
    run.write("samples_new/" + writing, std::string("half"));
    run.write("model/" + reused, std::string("half a model"));
    run.write("model/" + writing, std::string("half a model"));
    // The default folder has to exist, or the load would fail as missing.
    fs::create_directories(run.path() / "samples");
    ASSERT_TRUE(load());
    // Four names went in besides the live one, and only the two that match no writer's pattern
    // stay with it. The names are listed in sorted order.
    EXPECT_EQ(outputs(),
              (std::vector<std::string>{".ab_y.bmp.tmp-1-3", ".hidden.tmp-12x", writing}));
    EXPECT_FALSE(fs::exists(run.path() / (".sorvane-" + std::to_string(child) + "-5-7.tmp")));
    EXPECT_EQ(test::sortedNames(run.path() / "model"), std::vector<std::string>{writing});
}

// Loading a folder that holds the run directory lists its samples, never its outputs or model.
TEST_F(SessionTest, LoadLeavesOutTheRunDirectorysOwnFolders) {
    const Bytes sample = addSample("ab_1.png", 1);
    // Both folders get files that would pass as samples by their extension, so only leaving the
    // folders out can keep the count at 1.
    run.write("samples_new/" + outputName("Ab", sample), samplePicture(2));
    run.write("model/notes_3.png", samplePicture(3));
    ASSERT_TRUE(load(run.str()));
    ASSERT_EQ(session.sampleCount(), 1);
    EXPECT_EQ(session.state().samples.path(0), run.str() + "/samples/ab_1.png");
}

// ---- Resume values --------------------------------------------------------------------------

struct ResumeCase {
    const char* desc;
    const char* stored;
    // The presses, positions and messageAfter run side by side and must have the same length,
    // since the test reads the other two by the index of the press without a check.
    std::vector<Act> presses;
    std::vector<std::int32_t> positions;
    std::vector<bool> messageAfter;
    std::int64_t shownAtEnd;  // sample number on display, 0 for none
};
void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.desc;
}
class Resume : public SessionTest, public testing::WithParamInterface<ResumeCase> {};

// Five samples, a stored value and a few presses. After each press the position is compared, and
// so is whether that press brought a message.
TEST_P(Resume, StepsFromTheStoredValue) {
    const ResumeCase& c = GetParam();
    for (int i = 0; i < 5; ++i) {
        // Gives AA_0.png to EE_4.png, with a different picture in each, so the list order is plain
        // from the names.
        addSample(std::string(2, static_cast<char>('A' + i)) + "_" + std::to_string(i) + ".png", i);
    }
    run.write("breakpoint.txt", std::string(c.stored));
    ASSERT_TRUE(load());
    // With nothing on display yet, the position is the count of samples already done.
    EXPECT_EQ(session.processed(), session.position());
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
        // Messages pile up over the whole test, so only growth since this point belongs to the
        // current press.
        const std::size_t before = window.messages.size();
        c.presses[i] == Next ? next() : previous();
        EXPECT_EQ(session.position(), c.positions[i]) << "press " << i;
        EXPECT_EQ(window.messages.size() > before, c.messageAfter[i]) << "press " << i;
    }
    // The position alone does not say that a sample is shown. After a load it can be above 0 with
    // an empty display.
    EXPECT_EQ(session.display() ? session.display()->number : 0, c.shownAtEnd);
    EXPECT_TRUE(outputs().empty());  // the first next of a run has nothing to save
}

// With 7 stored and 5 samples the position starts at 5. Next has nowhere to go and says so, then
// two presses back give 4 and 3. With -2 stored it starts at 0, where previous does nothing, next
// shows sample 1, and previous stays there. The two ends of int32 must be cut to the list the same
// way, without overflowing.
INSTANTIATE_TEST_SUITE_P(
    Values, Resume,
    testing::Values(
        ResumeCase{"two", "2", {Next}, {3}, {false}, 3},
        ResumeCase{"all five done: next says so and stays",
                   "5",
                   {Next, Next, Previous},
                   {5, 5, 4},
                   {true, true, false},
                   4},
        ResumeCase{"above the count counts as the count",
                   "7",
                   {Next, Previous, Previous},
                   {5, 4, 3},
                   {true, false, false},
                   3},
        ResumeCase{"negative counts as 0",
                   "-2",
                   {Previous, Next, Previous},
                   {0, 1, 1},
                   {false, false, false},
                   1},
        ResumeCase{"int32 max", "2147483647", {Next, Previous}, {5, 4}, {true, false}, 4},
        ResumeCase{"int32 min", "-2147483648", {Previous, Next}, {0, 1}, {false, false}, 1}));

TEST_F(SessionTest, TheStoredValueStaysWithinTheList) {
    for (int i = 0; i < 5; ++i) {
        const std::string number = std::to_string(i);
        addSample("s" + number + "_" + number + ".png", i);
    }
    ASSERT_TRUE(load());
    // Presses 1 to 5 show the five samples, and the sixth saves the last one and meets the end.
    // Presses 6 to 13 each bring a message, which makes the 8 expected below.
    for (int i = 0; i < 13; ++i) {
        next();
    }
    EXPECT_EQ(session.position(), 5);
    EXPECT_EQ(resumeFile(), "5");
    // One for each press past the end.
    EXPECT_EQ(window.messages, std::vector<SessionMessage>(8, SessionMessage::EndOfList));
    // Four presses lead from sample 5 back to sample 1, and the other five must change nothing.
    for (int i = 0; i < 9; ++i) {
        previous();
    }
    EXPECT_EQ(session.position(), 1);  // previous at the first sample does nothing
    // Sample 1 is on display and not yet moved past, so 0 is stored while the position is 1.
    EXPECT_EQ(resumeFile(), "0");
    EXPECT_GE(session.processed(), 0);

    ASSERT_TRUE(session.saveBeforeClose(window));
    EXPECT_EQ(session.close(), 0);
    // A second session over the same directory. It can only start from the 0 on disk, so one press
    // must show sample 1.
    LabellingSession again(run.str());
    ASSERT_TRUE(loadInto(again));
    again.nextSample(window);
    EXPECT_EQ(again.display()->number, 1);  // no blank presses before a sample appears
}

TEST_F(SessionTest, EndOfTheListSaysSoAndKeepsTheLastSample) {
    const Bytes source = addSample("Ab_1.png", 1);
    ASSERT_TRUE(load());
    next();
    next();  // saves 1, end of list
    EXPECT_TRUE(lastMessageIsEndOfList());
    // The last sample counts as processed once it is saved, although it is still the one shown.
    EXPECT_EQ(session.processed(), 1);
    ASSERT_NE(session.display(), nullptr);
    EXPECT_TRUE(session.savedAsShown());
    // The label goes from "Ab" to "ab", so the press at the end has something to save again and
    // must replace the first spelling, not add to it.
    toggle(0);
    next();  // the change to the last sample is saved, and the message comes again
    EXPECT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("ab", source)});
    EXPECT_EQ(session.position(), 1);
    // Closed without saveBeforeClose, which is enough here because nothing on display is unsaved.
    EXPECT_EQ(session.close(), 0);
    EXPECT_EQ(resumeFile(), "1");
}

// ---- What is saved --------------------------------------------------------------------------

TEST_F(SessionTest, TheBytesSavedAreTheBytesShown) {
    const Bytes shown = addSample("Ab_1.png", 1);
    const Bytes second = addSample("Cd_2.png", 2);
    addSample("Ef_3.png", 3);
    ASSERT_TRUE(load());
    next();
    // The session must save from the bytes it read for display. Reading the file again would put a
    // picture under a label the user never gave it.
    run.write("samples/Ab_1.png", samplePicture(9));  // changed after it was shown
    next();
    ASSERT_EQ(outputs(), std::vector<std::string>{outputName("Ab", shown)});
    const auto written = imaging::decode(test::readFile(run.path() / "samples_new" / outputs()[0]));
    const auto original = imaging::decode(shown);
    ASSERT_TRUE(written && original);
    // The pixels are compared after decoding, as the output does not have to be in the format of
    // the source.
    EXPECT_EQ(written->frames[0].rgba, original->frames[0].rgba);

    fs::remove(run.path() / "samples/Cd_2.png");  // gone after it was shown
    // Makes the label "cd", so the expected name shows that a change made after the file was gone
    // is saved too.
    toggle(0);
    next();
    EXPECT_EQ(outputs(),
              (std::vector<std::string>{outputName("Ab", shown), outputName("cd", second)}));
}

TEST_F(SessionTest, RevisitingASavedSampleShowsItAndRewritesOnlyAChange) {
    const Bytes source = addSample("ab3x_1.png", 5);
    addSample("zz_2.png", 6);
    ASSERT_TRUE(load());
    next();
    EXPECT_FALSE(session.savedAsShown());
    toggle(0);
    next();  // saves Ab3x
    previous();
    EXPECT_EQ(captions(), (Captions{"A", "b", "3", "x", "", ""}));
    EXPECT_TRUE(session.savedAsShown());
    // The output is looked up by its full name: the new spelling together with the bytes of the
    // source.
    const fs::path saved = run.path() / "samples_new" / outputName("Ab3x", source);
    struct stat before {};
    ASSERT_EQ(::stat(saved.c_str(), &before), 0);
    next();  // unchanged: nothing rewritten
    struct stat after {};
    ASSERT_EQ(::stat(saved.c_str(), &after), 0);
    // A rewrite that puts a new file in place of the old one would change the inode number, even
    // if the content were the same.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(session.processed(), 1);

    // A new session over the same run directory knows it too.
    LabellingSession again(run.str());
    ASSERT_TRUE(loadInto(again));
    // The stored value is 1 by now, so without the clear the first press would show sample 2 and
    // not the one saved as "Ab3x".
    again.clearResumePoint(window);
    again.nextSample(window);
    EXPECT_EQ(again.label(), "Ab3x");
    EXPECT_TRUE(again.savedAsShown());
}

TEST_F(SessionTest, SameBytesUnderTwoNamesKeepOneOutput) {
    const Bytes source = addSample("ab_1.png", 7);
    // The same bytes under another name. Outputs are matched by content, so both samples share one
    // output and the last label saved wins.
    run.write("samples/cd_2.png", source);
    ASSERT_TRUE(load());
    next();
    // Nothing has been saved yet, so there is no other label to report.
    EXPECT_FALSE(session.samePictureOtherLabel());
    next();  // saves ab; shows the same picture, already saved as "ab"
    // The label comes from the saved output and not from the name cd_2.png.
    EXPECT_EQ(session.label(), "ab");
    EXPECT_TRUE(session.savedAsShown());
    const auto other = session.samePictureOtherLabel();  // said, so the user can settle it
    ASSERT_TRUE(other);
    EXPECT_EQ(other->label, "ab");
    EXPECT_EQ(other->output, run.str() + "/samples_new/" + outputName("ab", source));
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("ab", source)});
    // Cd agrees with this sample's own name apart from case, so the notice must go here and turn
    // up at the first sample instead, whose name says "ab".
    EXPECT_EQ(session.editLabel("Cd"), LabelProblem::None);
    next();  // the picture is now saved as Cd: the first sample's name is the odd one out
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("Cd", source)});
    EXPECT_FALSE(session.samePictureOtherLabel());  // Cd differs from cd in case only
    ASSERT_TRUE(session.goToSample(1, window));
    ASSERT_TRUE(session.samePictureOtherLabel());
    EXPECT_EQ(session.samePictureOtherLabel()->label, "Cd");
}

TEST_F(SessionTest, ALabelThatCannotNameAnOutputKeepsTheSampleUntilItIsTyped) {
    addSample("_1.png", 10);  // no label
    // There is no underscore, so the whole name up to the extension is the label, one byte over
    // the limit.
    const Bytes longName = addSample(std::string(kMaxLabelBytes + 1, 'q') + ".png", 11);
    run.write("samples/Text_3.png", std::string("this is no picture"));
    const Bytes last = addSample("zz_4.png", 12);
    ASSERT_TRUE(load());
    next();
    EXPECT_EQ(captions(), kNone);
    EXPECT_EQ(session.sampleProblem(), SampleProblem::NoLabel);
    // The position must stay at 1. Stepping on would drop the sample without an output.
    next();  // no label: nothing to name it by, and the user is told
    EXPECT_EQ(session.position(), 1);
    EXPECT_EQ(session.sampleProblem(), SampleProblem::NoLabel);
    EXPECT_EQ(session.editLabel("Ab"), LabelProblem::None);
    next();
    EXPECT_EQ(session.position(), 2);
    EXPECT_EQ(outputs().size(), 1u);

    // The name without its extension is the label, too long for any output name.
    EXPECT_EQ(session.label(), std::string(kMaxLabelBytes + 1, 'q'));
    EXPECT_EQ(session.sampleProblem(), SampleProblem::LabelTooLong);
    next();
    EXPECT_EQ(session.position(), 2);
    // A refused edit leaves the old label, so the sample is still stuck until the next line,
    // exactly at the limit, is accepted.
    EXPECT_EQ(session.editLabel(std::string(kMaxLabelBytes + 1, 'Q')), LabelProblem::TooLong);
    EXPECT_EQ(session.editLabel(std::string(kMaxLabelBytes, 'Q')), LabelProblem::None);
    next();  // the longest label that fits is saved
    EXPECT_EQ(session.position(), 3);
    EXPECT_TRUE(fs::exists(run.path() / "samples_new" /
                           outputName(std::string(kMaxLabelBytes, 'Q'), longName)));

    EXPECT_EQ(session.label(), "Text");
    next();  // the text cannot be decoded, can never be saved: the user moves on
    EXPECT_EQ(session.position(), 4);
    EXPECT_TRUE(session.lastSave().saved());  // that outcome went with its sample
    // Only "Ab" and the long label have outputs. The text file was passed without one.
    EXPECT_EQ(outputs().size(), 2u);
    next();
    EXPECT_TRUE(fs::exists(run.path() / "samples_new" / outputName("zz", last)));
    EXPECT_TRUE(lastMessageIsEndOfList());
    EXPECT_EQ(window.messages.size(), 1u);
}

// A file that cannot be read may come back, so next keeps the user on it and tries again. That
// differs from bytes that were read but are no picture, which next does step past.
TEST_F(SessionTest, AnUnreadableSampleStaysUntilItCanBeReadOrIsJumpedPast) {
    const Bytes first = addSample("ab_1.png", 1);
    addSample("cd_2.png", 2);
    addSample("ef_3.png", 3);
    ASSERT_TRUE(load());
    // Moved away after the load, so the list still names a file that is no longer there when next
    // wants to show it.
    fs::rename(run.path() / "samples/ab_1.png", run.path() / "away.png");  // gone once listed
    next();
    EXPECT_EQ(session.sampleProblem(), SampleProblem::Unreadable);
    EXPECT_EQ(session.display()->readError, ENOENT);
    next();
    EXPECT_EQ(session.position(), 1);  // not stepped over
    EXPECT_TRUE(outputs().empty());

    fs::rename(run.path() / "away.png", run.path() / "samples/ab_1.png");  // the cause is gone
    // A single press reads the file again, saves it and steps on, so the user does not need to
    // reload.
    next();
    EXPECT_EQ(session.position(), 2);
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("ab", first)});

    fs::remove(run.path() / "samples/ef_3.png");
    // Saves sample 2 and then meets the missing sample 3.
    next();
    EXPECT_EQ(session.sampleProblem(), SampleProblem::Unreadable);
    EXPECT_TRUE(session.goToSample(1, window));  // stepped past on purpose
    EXPECT_EQ(session.position(), 1);
}

TEST_F(SessionTest, AFileNameWithoutUnderscoreLosesOnlyItsExtension) {
    const Bytes source = addSample("Q7x.png", 1);
    ASSERT_TRUE(load());
    next();
    EXPECT_EQ(session.label(), "Q7x");
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("Q7x", source)});
}

TEST_F(SessionTest, LabelBytesThatAreNotUtf8AreKeptExactly) {
    // The literal is split because b is a hex digit: written in one piece, the compiler would read
    // \xFEb as a single escape.
    const std::string label =
        "a\xFF\xFE"
        "b";
    const Bytes source = addSample(label + "_1.png", 1);
    ASSERT_TRUE(load());
    next();
    EXPECT_EQ(session.label(), label);
    EXPECT_EQ(session.editLabel(label), LabelProblem::None);  // the same text: no change
    // Only the first byte, an ASCII a, may change. The two bytes that are not valid UTF-8 must
    // reach the output's name as they are.
    toggle(0);
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("A\xFF\xFE"
                                                             "b",
                                                             source)});
}

TEST_F(SessionTest, TogglesTouchOnlyTheShownAsciiLetters) {
    addSample(
        "\xE4\xB8\xAD"
        "x3_1.png",
        14);
    ASSERT_TRUE(load());
    next();
    // Caption 0 is one character of three bytes, 1 is x, 2 is a digit, 3 and 5 are empty buttons,
    // and 6 and 99 lie past the last of the six. Only the x may change, and the indexes outside
    // must be harmless.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 99u}) {
        toggle(i);
    }
    EXPECT_EQ(captions(), (Captions{"\xE4\xB8\xAD", "X", "3", "", "", ""}));
}

// ---- Editing the whole label, long labels, where the user is ------------------------------------

TEST(CheckLabel, RefusesWhatWouldNotReadBackFromTheFileName) {
    // The label is read back as the part of the name before the underscore, so "ab_cd" would
    // return as "ab", and an empty label could not be told from none. A slash would make the rest
    // a path. The limit counts bytes and is tried at its last good value and one above.
    const struct {
        std::string label;
        LabelProblem problem;
    } cases[] = {
        {"aB3x", LabelProblem::None},
        {"\xE4\xB8\xAD\xE6\x96\x87", LabelProblem::None},  // any UTF-8 text
        {"a b", LabelProblem::None},
        {std::string(kMaxLabelBytes, 'x'), LabelProblem::None},
        {"", LabelProblem::Empty},
        {"ab_cd", LabelProblem::Underscore},
        {"_", LabelProblem::Underscore},
        {"ab/cd", LabelProblem::Slash},
        {"ab\tcd", LabelProblem::ControlCharacter},
        {"ab\ncd", LabelProblem::ControlCharacter},
        {"ab\x7F", LabelProblem::ControlCharacter},
        {"ab\xC2\x85", LabelProblem::ControlCharacter},  // U+0085, next line
        {std::string(kMaxLabelBytes + 1, 'x'), LabelProblem::TooLong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkLabel(c.label), c.problem) << c.label;
    }
}

TEST_F(SessionTest, AnEditedLabelIsSavedAndReplacesTheEarlierOutput) {
    const Bytes source = addSample("0bc_1.png", 1);
    addSample("zz_2.png", 2);
    ASSERT_TRUE(load());
    // The call reports no problem, because the text is a good label, but there is no sample for it
    // to change.
    EXPECT_EQ(session.editLabel("x"), LabelProblem::None);  // nothing on display: no effect
    next();
    next();  // saves 0bc
    previous();
    EXPECT_EQ(session.editLabel("O_bc"), LabelProblem::Underscore);
    EXPECT_EQ(session.label(), "0bc");  // a refusal changes nothing
    // One letter longer than nothing the case buttons could produce: an edit may change any
    // character, which is why the earlier output has to be found by the picture and not by its
    // spelling.
    EXPECT_EQ(session.editLabel("Obcd"), LabelProblem::None);
    EXPECT_EQ(captions(), (Captions{"O", "b", "c", "d", "", ""}));
    EXPECT_FALSE(session.savedAsShown());
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("Obcd", source)});
    // The file is still called 0bc_1.png, so "Obcd" can only come from the saved output.
    previous();
    EXPECT_EQ(session.label(), "Obcd");  // an edited label is found again by the digest
    EXPECT_TRUE(session.savedAsShown());
}

TEST_F(SessionTest, ALongLabelIsToggledAndSavedWhole) {
    const Bytes source = addSample("abcdefghi_1.png", 1);
    addSample("zz_2.png", 2);
    ASSERT_TRUE(load());
    next();
    // Nine letters for six buttons: the captions show the first six, and the label keeps the rest.
    EXPECT_FALSE(session.labelFits());
    EXPECT_EQ(captions(), (Captions{"a", "b", "c", "d", "e", "f"}));
    toggle(0);
    toggle(5);
    // Index 6 is the g, which exists in the label but has no button. From "abcdefghi" the toggles
    // at 0 and 5 give "AbcdeFghi".
    toggle(6);  // not on a button: nothing
    EXPECT_EQ(session.label(), "AbcdeFghi");
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("AbcdeFghi", source)});
    previous();
    EXPECT_EQ(session.editLabel("AbcdeFghiJ"), LabelProblem::None);
    EXPECT_FALSE(session.labelFits());
    next();
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("AbcdeFghiJ", source)});
}

TEST_F(SessionTest, TheTitleNamesTheSampleOnDisplay) {
    addSample("ab_1.png", 1);
    addSample("cd_2.png", 2);
    addSample("ef_3.png", 3);
    EXPECT_EQ(session.title(), "Sorvane");
    ASSERT_TRUE(load());
    // A load alone shows no sample, so the title stays plain until the first step.
    EXPECT_EQ(session.title(), "Sorvane");
    next();
    EXPECT_EQ(session.title(), "Sorvane — ab_1.png (1 / 3)");
    next();
    EXPECT_EQ(session.title(), "Sorvane — cd_2.png (2 / 3)");
    previous();
    EXPECT_EQ(session.title(), "Sorvane — ab_1.png (1 / 3)");
    ASSERT_TRUE(load());
    EXPECT_EQ(session.title(), "Sorvane");
}

TEST_F(SessionTest, GoToShowsASampleAsIfSteppedThere) {
    const Bytes first = addSample("ab_1.png", 1);
    for (int i = 2; i <= 5; ++i) {
        const std::string number = std::to_string(i);
        addSample("s" + number + "_" + number + ".png", i);
    }
    EXPECT_FALSE(session.goToSample(1, window));  // nothing loaded
    ASSERT_TRUE(load());
    // The list has 5 samples, numbered from 1. INT64_MAX is there because it does not fit the
    // 32-bit position and must be refused before any narrowing.
    for (const std::int64_t outside :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{6}, std::int64_t{INT64_MAX}}) {
        EXPECT_FALSE(session.goToSample(outside, window)) << outside;
        EXPECT_EQ(session.position(), 0);
    }
    ASSERT_TRUE(session.goToSample(4, window));
    EXPECT_EQ(session.display()->number, 4);
    EXPECT_EQ(session.position(), 4);
    // The same value as after stepping to sample 4: three samples lie before it, even though none
    // of them was saved.
    EXPECT_EQ(resumeFile(), "3");
    EXPECT_TRUE(outputs().empty());  // an untouched sample is not saved by a jump

    ASSERT_TRUE(session.goToSample(1, window));
    toggle(0);
    ASSERT_TRUE(session.goToSample(3, window));  // the change is saved, not dropped
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("Ab", first)});
    // Stepping carries on from the sample jumped to, not from the place left before the jump.
    next();
    EXPECT_EQ(session.position(), 4);
    EXPECT_TRUE(window.messages.empty());
}

// ---- Failed saves ---------------------------------------------------------------------------

class FailedSave : public SessionTest {
protected:
    // Leaves every test in the same spot: sample 1 on display at position 1, 0 stored, the output
    // "aB" on disk, and the label changed to "AB" but not saved. Any attempt to leave the sample
    // must now write a new output and only then remove the old one.
    void SetUp() override {
        // The base comes first, since adding a sample needs the run directory it prepares.
        SessionTest::SetUp();
        source = addSample("aB_1.png", 30);
        addSample("cd_2.png", 31);
        ASSERT_TRUE(load());
        next();
        next();  // aB saved
        previous();
        toggle(0);  // now AB: the next press must replace aB
    }
    // After the failure: nothing deleted, no temporary, same sample, same position and value.
    void expectNothingChanged(SaveProblem problem) {
        EXPECT_EQ(session.lastSave().problem, problem);
        EXPECT_EQ(session.position(), 1);
        ASSERT_NE(session.display(), nullptr);
        EXPECT_EQ(session.display()->number, 1);
        EXPECT_EQ(session.label(), "AB");
        EXPECT_EQ(resumeFile(), "0");  // as the last successful step left it
        // Collects leftover temporaries only. A failed save must clean up after itself.
        std::vector<std::string> files;
        for (const auto& name : outputs()) {
            if (name.find(".tmp") != std::string::npos) {
                files.push_back(name);
            }
        }
        EXPECT_TRUE(files.empty());
        // The old output is the only saved copy at this point, so it may go only after the new one
        // is in place.
        EXPECT_TRUE(fs::exists(run.path() / "samples_new" / outputName("aB", source)));
        EXPECT_TRUE(window.messages.empty());  // said in the status bar, not in a box
    }
    // Meant to run once the cause of the failure is gone. A single press must do the whole job,
    // and the exact list shows that "AB" took the place of "aB".
    void expectRetrySaves() {
        next();
        EXPECT_TRUE(session.lastSave().saved());
        EXPECT_EQ(session.position(), 2);
        EXPECT_EQ(outputs(), std::vector<std::string>{outputName("AB", source)});
        EXPECT_EQ(resumeFile(), "1");
    }
    Bytes source;
};

TEST_F(FailedSave, AFolderInTheWayDeletesNothingAndTheRetrySaves) {
    const fs::path blocker = run.path() / "samples_new" / outputName("AB", source);
    // A folder with something in it sits at the exact name the save needs, and a file cannot be
    // renamed over it.
    fs::create_directories(blocker / "inside");
    next();
    // The inner folder goes first, because fs::remove takes only an empty one.
    fs::remove(blocker / "inside");
    fs::remove(blocker);  // the cause is gone
    expectNothingChanged(SaveProblem::NameTaken);
    expectRetrySaves();
}

TEST_F(FailedSave, AFileSizeLimitDeletesNothingAndTheRetrySaves) {
    // Stands in for a full disk: the write fails part way, as it would with no space left.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error. By default the signal would
    // end the whole test program.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without special rights. Even at
    // one byte a pixel, 40 x 16 makes 640 bytes, more than the 512 allowed.
    small.rlim_cur = 512;  // a 40 x 16 BMP is larger
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, the test's own output to a file included, so it is
    // lifted again before anything is checked.
    next();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previousHandler);
    expectNothingChanged(SaveProblem::FileTooLarge);
    expectRetrySaves();
}

TEST_F(FailedSave, AMissingOutputFolderIsMadeAgain) {
    // The old "aB" goes with the folder, so the save has to cope with both a missing folder and an
    // earlier output that is no longer there.
    fs::remove_all(run.path() / "samples_new");
    next();
    EXPECT_TRUE(session.lastSave().saved());
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("AB", source)});
}

// ---- Folders that cannot be loaded, or only in part --------------------------------------------

struct BadFolderCase {
    const char* desc;
    // Runs in the middle of the test, after the first load, so it can also break the folder that
    // load used. An empty string asks for the default folder.
    std::function<std::string(test::TempDir&)> make;  // returns the folder to load
    LoadReport::Problem problem;
    int error;
};
void PrintTo(const BadFolderCase& c, std::ostream* os) {
    *os << c.desc;
}
class BadFolder : public SessionTest, public testing::WithParamInterface<BadFolderCase> {};

// A load that fails must leave the list, the position, the display and the stored value of the one
// before it. Only the report changes.
TEST_P(BadFolder, ChangesNothingButSaysWhy) {
    addSample("ab_1.png", 1);
    addSample("cd_2.png", 2);
    ASSERT_TRUE(load());
    next();
    next();  // sample 2 on display, the stored value 1
    const std::string folder = GetParam().make(run);
    EXPECT_FALSE(load(folder));
    EXPECT_EQ(session.loadReport().problem, GetParam().problem);
    EXPECT_EQ(session.loadReport().error, GetParam().error);
    // An empty folder is reported as the path it stands for, so the user can see which folder is
    // meant.
    EXPECT_EQ(session.loadReport().folder, folder.empty() ? run.str() + "/samples" : folder);
    EXPECT_EQ(session.sampleCount(), 2);
    EXPECT_EQ(session.position(), 2);
    ASSERT_NE(session.display(), nullptr);
    EXPECT_EQ(session.display()->number, 2);
    EXPECT_EQ(resumeFile(), "1");
    // This works even in the row that moved the samples away, because the shown sample's bytes are
    // already in memory.
    next();  // the list still works: sample 2 saved
    EXPECT_EQ(outputs().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BadFolder,
    testing::Values(
        BadFolderCase{"missing", [](test::TempDir& run) { return run.str() + "/nowhere"; },
                      LoadReport::Problem::Missing, ENOENT},
        BadFolderCase{"the default folder missing",
                      [](test::TempDir& run) {
                          // Renamed and not deleted, so the folder is missing from its place while
                          // its files still exist.
                          fs::rename(run.path() / "samples", run.path() / "moved");
                          return std::string();
                      },
                      LoadReport::Problem::Missing, ENOENT},
        BadFolderCase{"a file",
                      [](test::TempDir& run) { return run.write("file.txt", std::string("x")); },
                      LoadReport::Problem::NotAFolder, ENOTDIR}));

// A folder whose path is longer than the system takes cannot be listed, even by root.
class DeepFolder {
public:
    // Goes down one level at a time, making and opening each folder relative to the descriptor of
    // the one above. A full path would hit the very limit this class is meant to exceed.
    DeepFolder(const fs::path& parent, int levels) : parent_(parent) {
        int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels; ++i) {
            ::mkdirat(fd, kName.c_str(), 0755);
            const int inner = ::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            // At most one level is held open at a time, so the depth costs no descriptors.
            fd = inner;
            ++levels_;
        }
        ::close(fd);
    }
    // The full path is too long for an ordinary recursive removal, so the chain has to be taken
    // apart here.
    ~DeepFolder() {
        // Removed from the deepest up, each relative to its parent's descriptor.
        std::vector<int> fds{::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        // After this loop fds[0] is the parent and fds[i] is level i, all open at once.
        for (int i = 0; i < levels_; ++i) {
            fds.push_back(::openat(fds.back(), kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        // Level i is closed and then removed by name from level i - 1. Going upwards keeps each
        // folder empty when its turn comes.
        for (int i = levels_; i >= 1; --i) {
            ::close(fds[static_cast<std::size_t>(i)]);
            ::unlinkat(fds[static_cast<std::size_t>(i - 1)], kName.c_str(), AT_REMOVEDIR);
        }
        ::close(fds[0]);
    }
    // A copy would remove the same folders a second time.
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

private:
    // 250 bytes stay below the usual limit of 255 for one name, so it is the length of the whole
    // path that fails.
    inline static const std::string kName = std::string(250, 'd');
    fs::path parent_;
    int levels_ = 0;
};

TEST_F(SessionTest, SubfoldersThatCannotBeListedAreCountedAndTheRestLoads) {
    addSample("ab_1.png", 1);
    addSample("sub/cd_2.png", 2);
    // Each level adds 251 bytes with its slash, so 17 levels already make 4,267. As a local object
    // it is also taken down before the fixture ends.
    const DeepFolder deep(run.path() / "samples", 18);  // past 4,096 bytes of path
    ASSERT_TRUE(load());
    EXPECT_EQ(session.sampleCount(), 2);
    EXPECT_EQ(session.loadReport().problem, LoadReport::Problem::None);
    // One folder is counted and not every level below it, because the walk cannot look inside the
    // first one it fails to list.
    EXPECT_EQ(session.loadReport().walk.unreadableFolders, 1);
    EXPECT_EQ(session.loadReport().walk.firstError, ENAMETOOLONG);
    EXPECT_GT(session.loadReport().walk.firstUnreadable.size(), 4000u);
}

// ---- The resume file ------------------------------------------------------------------------

TEST_F(SessionTest, AResumeFileThatCannotBeReadIsNeverOverwrittenUntilCleared) {
    addSample("ab_1.png", 1);
    addSample("cd_2.png", 2);
    fs::create_directories(run.path() / "breakpoint.txt");  // exists, cannot be read as a file
    ASSERT_TRUE(load());
    EXPECT_EQ(session.resumeReadError(), EISDIR);
    EXPECT_EQ(session.position(), 0);
    next();
    next();
    EXPECT_EQ(outputs().size(), 1u);  // the work goes on
    // No error, because no write was tried: after a failed read the session leaves the file alone.
    EXPECT_EQ(session.resumeWriteError(), 0);
    EXPECT_EQ(session.close(), 0);
    EXPECT_TRUE(fs::is_directory(run.path() / "breakpoint.txt"));  // untouched

    // The refusal is not remembered anywhere. A new session meets the same unreadable entry and
    // reports it again.
    LabellingSession again(run.str());
    ASSERT_TRUE(loadInto(again));
    EXPECT_EQ(again.resumeReadError(), EISDIR);
    fs::remove(run.path() / "breakpoint.txt");
    // Clearing gives the session leave to write the file again, and the 0 below shows that it
    // does.
    ASSERT_TRUE(again.clearResumePoint(window));  // the user decides
    EXPECT_EQ(again.resumeReadError(), 0);
    again.nextSample(window);
    EXPECT_EQ(resumeFile(), "0");
}

// ---- The status shown is the sample's own ---------------------------------------------------

TEST_F(FailedSave, TheOutcomeGoesWhenAnotherSampleComesAndReturnsWithIt) {
    // Blocks the name "AB" only. The saved "aB" is untouched, which gives the user a way out.
    fs::create_directories(run.path() / "samples_new" / outputName("AB", source) / "inside");
    next();
    EXPECT_EQ(session.lastSave().problem, SaveProblem::NameTaken);
    toggle(0);  // back to the saved aB: nothing to save, free to go
    // With the change still pending this would try to save and be refused. It succeeds because the
    // label matches its output again.
    ASSERT_TRUE(session.goToSample(2, window));
    EXPECT_TRUE(session.lastSave().saved());  // said of sample 1, not of this one
    previous();
    EXPECT_TRUE(session.lastSave().saved());
    EXPECT_TRUE(session.savedAsShown());
}

// Every way of leaving a changed sample tries to save it first; a failure keeps it.
struct BlockedLeaveCase {
    const char* desc;
    // Returns true if the sample was left. The folder is passed in because the load row needs a
    // path inside the run directory.
    std::function<bool(LabellingSession&, WindowOperations&, const std::string& run)> leave;
};
void PrintTo(const BlockedLeaveCase& c, std::ostream* os) {
    *os << c.desc;
}
// Starts from FailedSave's set-up, so sample 1 is on display with the change to "AB" still
// unsaved.
class BlockedLeave : public FailedSave, public testing::WithParamInterface<BlockedLeaveCase> {};

TEST_P(BlockedLeave, KeepsTheSampleThePositionAndTheList) {
    fs::create_directories(run.path() / "samples_new" / outputName("AB", source) / "inside");
    EXPECT_FALSE(GetParam().leave(session, window, run.str()));
    expectNothingChanged(SaveProblem::NameTaken);
    EXPECT_EQ(session.sampleCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BlockedLeave,
    testing::Values(
        BlockedLeaveCase{"next",
                         [](LabellingSession& s, WindowOperations& w, const std::string&) {
                             s.nextSample(w);
                             // The press is judged by its effect: a position other than 1 means
                             // the sample was left.
                             return s.position() != 1;
                         }},
        BlockedLeaveCase{"go to", [](LabellingSession& s, WindowOperations& w,
                                     const std::string&) { return s.goToSample(2, w); }},
        BlockedLeaveCase{"load",
                         [](LabellingSession& s, WindowOperations& w, const std::string& run) {
                             // This folder exists and could be loaded, so only the failed save can
                             // be the reason for a refusal.
                             return s.loadSamples(run + "/samples_new", w);
                         }},
        BlockedLeaveCase{"clear", [](LabellingSession& s, WindowOperations& w,
                                     const std::string&) { return s.clearResumePoint(w); }},
        BlockedLeaveCase{"close", [](LabellingSession& s, WindowOperations& w, const std::string&) {
                             return s.saveBeforeClose(w);
                         }}));

// ---- kill -9 --------------------------------------------------------------------------------

// A child labels the same samples round after round, relabelling each time, and is killed at a
// random moment. Every sample saved before must still have an output, and a new session resumes
// right after the last sample the file says was moved past.
TEST_F(SessionTest, KillAtAnyMomentLosesNoSavedFile) {
    constexpr int kSamples = 12;
    std::vector<Bytes> sources;
    for (int i = 0; i < kSamples; ++i) {
        sources.push_back(
            addSample("ab" + std::to_string(i) + "_" + std::to_string(i) + ".png", 40 + i));
    }
    ASSERT_TRUE(load());
    // One press more than there are samples, since the first only shows sample 1 and the last one
    // saves sample 12.
    for (int i = 0; i <= kSamples; ++i) {
        next();  // every sample saved once
    }
    ASSERT_EQ(outputs().size(), static_cast<std::size_t>(kSamples));

    // A fixed start gives the same delays on every run. The exact moment of the kill still depends
    // on how fast the child gets on.
    unsigned seed = 12345;
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens its own session on the same directory and never leaves the loop
            // below, so it cannot run on into the parent's checks.
            LabellingSession labeller(run.str());
            test::RecordingWindow quiet;
            labeller.clearResumePoint(quiet);
            labeller.loadSamples("", quiet);
            quiet.finish(labeller);
            // Each press saves the label toggled on the round before and shows the next sample. At
            // position 12 the clear saves the last change and goes back to 0, so outputs are
            // replaced without a pause.
            for (;;) {
                labeller.nextSample(quiet);
                labeller.toggleCase(0);
                if (labeller.position() >= kSamples) {
                    labeller.clearResumePoint(quiet);
                }
            }
        }
        // Unsigned arithmetic wraps round without harm. The shift and remainder turn the value
        // into a wait of 2,000 to 31,999 microseconds.
        seed = seed * 1103515245u + 12345u;
        ::usleep(2000 + (seed >> 8) % 30000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        std::map<std::string, int> outputsPerDigest;
        for (const auto& name : outputs()) {
            if (name.size() > 37 && name.find(".tmp") == std::string::npos) {
                // Counted from the end, a name has 4 bytes of extension after 32 of digest. A name
                // of 40 bytes is cut at 4 and gives bytes 4 to 35, whatever the label before them.
                ++outputsPerDigest[name.substr(name.size() - 36, 32)];
            }
        }
        for (const Bytes& source : sources) {
            // At least one and not exactly one: a kill between writing the new spelling and
            // removing the old can leave both. A digest without an output is counted as 0 by the
            // map and fails.
            EXPECT_GE(outputsPerDigest[md5Hex(source)], 1) << "round " << round;
        }
    }

    // A new start: leftovers go, and the position is the stored one.
    LabellingSession restarted(run.str());
    // The children have been waited for, so their pids are free and this load treats their
    // temporaries as leftovers.
    ASSERT_TRUE(loadInto(restarted));
    // An empty or broken file would make stoi throw and fail the test, so this also checks that no
    // kill left the value half written.
    const std::int32_t stored = std::stoi(resumeFile());
    EXPECT_EQ(restarted.position(), stored);
    EXPECT_GE(stored, 0);
    EXPECT_LE(stored, kSamples);
    for (const auto& name : outputs()) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace sorvane
