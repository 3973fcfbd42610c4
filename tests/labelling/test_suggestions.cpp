// The engine's proposals in the session, with a stand-in engine whose answers follow the label,
// so every case is known in advance.
#include <cerrno>

#include "engine_session_fixture.h"
#include "labelling/notices.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Captions;
using test::SessionTest;
using test::StandInAdvisor;

class SuggestionTest : public test::EngineSessionTest {
protected:
    // Hands the worker's results over until it waits in `phase`.
    bool heldIn(StandInAdvisor::Phase phase) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (engine.held != phase && std::chrono::steady_clock::now() < deadline) {
            window.runPosted(std::chrono::milliseconds(10));
        }
        return engine.held == phase;
    }
    std::string modelOf(const std::string& folder) const {
        return setModelFolder(run.str() + "/model", setIdentity(folder)) +
               StandInAdvisor::kModelFile;
    }
};

TEST_F(SuggestionTest, AProposalSetsTheCaseMarksItAndNeverTouchesASavedSample) {
    const Bytes first = addSample("ab3_1.png", 1);
    addSample("cd_2.png", 2);
    ASSERT_TRUE(loadAndJudge());
    EXPECT_EQ(engine.trainings, 1);
    next();
    EXPECT_EQ(captions(), (Captions{"A", "b", "3", "", "", ""}));
    const auto marks = session.characterProposals();
    EXPECT_EQ(marks[0].proposal, Proposal::SureChange);
    EXPECT_NEAR(marks[0].probability, 0.999, 1e-9);
    EXPECT_EQ(marks[1].proposal, Proposal::None);  // kept as named, and sure
    EXPECT_EQ(marks[2].proposal, Proposal::None);  // a digit

    toggle(0);  // the user overrides the proposal
    EXPECT_EQ(session.characterProposals()[0].proposal, Proposal::None);
    toggle(0);
    next();  // saves what is shown: the proposal
    EXPECT_EQ(outputs(), std::vector<std::string>{outputName("Ab3", first)});
    previous();
    EXPECT_TRUE(session.savedAsShown());
    EXPECT_EQ(session.characterProposals()[0].proposal, Proposal::None);  // no proposal on it

    toggle(0);
    next();  // the user's own case, saved over the proposal's
    previous();
    EXPECT_EQ(captions()[0], "a");  // what the user settled, not what the engine proposes
}

TEST_F(SuggestionTest, NextDoubtfulJumpsToUnsavedSamplesTheEngineDoubts) {
    addSample("ab_1.png", 1);
    addSample("bq_2.png", 2);  // a letter not sure
    addSample("cd_3.png", 3);
    addSample("zz_4.png", 4);  // the picture seems to show another text
    ASSERT_TRUE(loadAndJudge());
    EXPECT_EQ(session.suggestions().doubtfulRemaining(), 2);
    ASSERT_TRUE(session.nextDoubtful(window));
    EXPECT_EQ(session.position(), 2);
    EXPECT_EQ(session.characterProposals()[0].proposal, Proposal::SureChange);
    EXPECT_EQ(session.characterProposals()[1].proposal, Proposal::Doubtful);
    next();  // saved: no longer doubtful
    EXPECT_EQ(session.suggestions().doubtfulRemaining(), 1);
    ASSERT_TRUE(session.nextDoubtful(window));
    EXPECT_EQ(session.position(), 4);
    EXPECT_EQ(session.pictureReading(), "zz8");
    EXPECT_EQ(session.label(), "Zz");  // the label is never changed for a reading
    EXPECT_FALSE(session.nextDoubtful(window));
    EXPECT_EQ(session.position(), 4);
}

// ---- S: the most doubtful unsaved sample first -------------------------------------------------

// Doubt: S. GoTo3, GoTo8: Ctrl+G. Restart: the window closes, the tool starts again and loads.
enum class DoubtAct { Doubt, Next, Previous, GoTo3, GoTo8, Restart };

struct DoubtCase {
    const char* desc;
    std::vector<DoubtAct> acts;
    std::vector<std::int64_t> shown;  // the sample on display after each act; 0: none
    std::vector<std::int64_t> saved;  // the samples with an output at the end
    std::int32_t resume;              // the value a close stores
    std::int64_t processed;           // the count in the processed pane
};
void PrintTo(const DoubtCase& c, std::ostream* os) {
    *os << c.desc;
}

class DoubtOrder : public SuggestionTest, public testing::WithParamInterface<DoubtCase> {};

TEST_P(DoubtOrder, VisitsTheMostDoubtfulFirstAndKeepsTheWalkForTheResumePoint) {
    const DoubtCase& c = GetParam();
    // The engine doubts 4 most, then 7 (its picture seems to show another text), then 2 and 5
    // (equals: in list order), then 6; it is sure of 1 and 3, and has nothing for 8 (no label;
    // in a subfolder, which comes after the files).
    const char* const names[] = {"ab_1.png", "bq_2.png", "cd_3.png", "dq_4.png",
                                 "eq_5.png", "fq_6.png", "zz_7.png", "s/_8.png"};
    for (int i = 0; i < 8; ++i) {
        addSample(names[i], i + 1);
    }
    engine.labelProbabilities = {{"bq", 0.5}, {"dq", 0.2}, {"eq", 0.5}, {"fq", 0.9}, {"zz", 0.3}};
    ASSERT_TRUE(loadAndJudge());
    ASSERT_EQ(session.suggestions().doubtfulRemaining(), 5);
    ASSERT_EQ(c.acts.size(), c.shown.size());
    for (std::size_t i = 0; i < c.acts.size(); ++i) {
        switch (c.acts[i]) {
            case DoubtAct::Doubt:
                session.nextDoubtful(window);
                break;
            case DoubtAct::Next:
                next();
                break;
            case DoubtAct::Previous:
                previous();
                break;
            case DoubtAct::GoTo3:
                session.goToSample(3, window);
                break;
            case DoubtAct::GoTo8:
                session.goToSample(8, window);
                break;
            case DoubtAct::Restart:
                EXPECT_TRUE(session.saveBeforeClose(window));
                EXPECT_EQ(session.close(), 0);
                restart();
                session.setAdvisor(&engine);
                ASSERT_TRUE(loadAndJudge());
                break;
        }
        EXPECT_EQ(session.display() ? session.display()->number : 0, c.shown[i]) << "act " << i;
    }
    std::vector<std::int64_t> saved;
    for (std::int64_t number = 1; number <= 8; ++number) {
        if (session.suggestions().of(number).verdict == Verdict::Saved) {
            saved.push_back(number);
        }
    }
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(session.resumeValue(), c.resume);
    EXPECT_EQ(session.processed(), c.processed);
}

using enum DoubtAct;

INSTANTIATE_TEST_SUITE_P(
    Sequences, DoubtOrder,
    testing::Values(
        DoubtCase{"S goes from the most doubtful to the least, saving each it leaves; the last "
                  "stays, saved",
                  {Doubt, Doubt, Doubt, Doubt, Doubt, Doubt},
                  {4, 7, 2, 5, 6, 6},
                  {2, 4, 5, 6, 7},
                  0,
                  0},
        DoubtCase{"→ and ← stay in list order from where S went, and leave the resume point",
                  {Next, Next, Doubt, Next, Next, Previous},
                  {1, 2, 4, 5, 6, 5},
                  {1, 2, 4, 5},
                  1,
                  1},
        DoubtCase{"← from where S went leaves the resume point too",
                  {Next, Doubt, Previous},
                  {1, 4, 3},
                  {1},
                  0,
                  0},
        DoubtCase{"stepping back to where → goes on rejoins the walk",
                  {Next, Doubt, Previous, Previous, Previous, Next, Next},
                  {1, 4, 3, 2, 1, 2, 3},
                  {1, 2},
                  2,
                  2},
        DoubtCase{"a restart resumes where the walk left, before the samples S went past",
                  {Next, Next, Doubt, Next, Restart, Next, Doubt},
                  {1, 2, 4, 5, 0, 2, 7},
                  {1, 2, 4},
                  1,
                  1},
        DoubtCase{"Ctrl+G still moves the resume point where the user chose",
                  {Doubt, GoTo3, Next},
                  {4, 3, 4},
                  {3},
                  3,
                  3},
        DoubtCase{"a sample that cannot be saved keeps S from leaving it",
                  {GoTo8, Doubt},
                  {8, 8},
                  {},
                  7,
                  0}));

TEST_F(SuggestionTest, AcceptSureWritesExactlyTheSureOnesAndLeavesTheResumePoint) {
    const Bytes a = addSample("ab_1.png", 1);
    addSample("bq_2.png", 2);
    const Bytes c = addSample("cd_3.png", 3);
    const Bytes saved = addSample("ef_4.png", 4);
    addSample("x-y_5.png", 5);  // not advised
    run.write("samples_new/" + outputName("eF", saved), std::string("BM"));
    ASSERT_TRUE(loadAndJudge());
    EXPECT_EQ(session.suggestions().of(4).verdict, Verdict::Saved);
    EXPECT_EQ(session.suggestions().of(5).verdict, Verdict::NoAdvice);
    const auto sure = session.suggestions().sureUnsaved();
    EXPECT_EQ(sure, (std::vector<std::int64_t>{1, 3}));
    for (const std::int64_t number : sure) {
        EXPECT_TRUE(session.acceptSure(number).saved());
    }
    EXPECT_EQ(outputs(), (std::vector<std::string>{outputName("Ab", a), outputName("Cd", c),
                                                   outputName("eF", saved)}));
    EXPECT_TRUE(session.suggestions().sureUnsaved().empty());
    EXPECT_FALSE(fs::exists(run.path() / "breakpoint.txt"));  // the position did not move
    next();
    EXPECT_TRUE(session.savedAsShown());  // the saved mark shows on each
    EXPECT_EQ(session.label(), "Ab");
}

// ---- Spot checks: "sure" vouched for by the person ---------------------------------------------

namespace spot {  // the acts' names are those of the doubt table's, with more

// Doubt: S. Flip: the first letter of the sample on display. AcceptAll: Ctrl+Shift+Enter.
// Reload: the same set again, which a newer model judges.
enum class SpotAct { Doubt, Next, Previous, Flip, AcceptAll, Reload };

struct SpotCase {
    const char* desc;
    int sureSamples;  // after twelve the engine doubts
    std::vector<SpotAct> acts;
    // After each act: 'd' a doubtful sample shown by S, 's' a spot check, a digit the samples
    // accept-all saved, '.' not looked at.
    std::string trace;
    std::size_t confirmed;
    std::size_t wrong;
    bool withdrawn;
    std::int64_t sureLeft;
};
void PrintTo(const SpotCase& c, std::ostream* os) {
    *os << c.desc;
}

class SpotChecks : public SuggestionTest, public testing::WithParamInterface<SpotCase> {};

TEST_P(SpotChecks, ConfirmOrWithdrawSureAndNeverMoveTheResumePoint) {
    const SpotCase& c = GetParam();
    // The engine doubts the q of "aq" (proposing "Aq") and is sure of "Cd".
    for (int seed = 1; seed <= 12 + c.sureSamples; ++seed) {
        addSample((seed <= 12 ? "aq_" : "cd_") + std::to_string(seed) + ".png", seed);
    }
    ASSERT_TRUE(loadAndJudge());
    ASSERT_EQ(c.acts.size(), c.trace.size());
    std::string trace;
    for (const SpotAct act : c.acts) {
        char seen = '.';
        switch (act) {
            case SpotAct::Doubt:
                EXPECT_TRUE(session.nextDoubtful(window));
                seen = session.spotCheckOnDisplay() ? 's' : 'd';
                if (seen == 's') {
                    EXPECT_EQ(session.label(), "Cd");  // what the engine is sure of
                    EXPECT_EQ(session.display()->name.substr(0, 3), "cd_");
                }
                break;
            case SpotAct::Next:
                next();
                break;
            case SpotAct::Previous:
                previous();
                break;
            case SpotAct::Flip:
                toggle(0);
                break;
            case SpotAct::AcceptAll: {
                int saved = 0;
                for (const std::int64_t number : session.suggestions().sureUnsaved()) {
                    saved += session.acceptSure(number).saved();
                }
                seen = static_cast<char>('0' + saved);
                break;
            }
            case SpotAct::Reload:
                ASSERT_TRUE(loadAndJudge());
                break;
        }
        trace += c.trace[trace.size()] == '.' ? '.' : seen;
    }
    EXPECT_EQ(trace, c.trace);
    const Suggestions& suggestions = session.suggestions();
    EXPECT_EQ(suggestions.spotChecks().confirmed, c.confirmed);
    EXPECT_EQ(suggestions.spotChecks().wrong, c.wrong);
    EXPECT_EQ(suggestions.sureWithdrawn(), c.withdrawn);
    EXPECT_EQ(suggestions.sureRemaining(), c.sureLeft);
    EXPECT_EQ(static_cast<std::int64_t>(suggestions.sureUnsaved().size()), c.sureLeft);
    if (session.display() && session.display()->advice) {
        // "Aq" or "Cd": the changed first letter is blue only while sure stands.
        EXPECT_EQ(session.characterProposals()[0].proposal,
                  c.withdrawn ? Proposal::DoubtfulChange : Proposal::SureChange);
    }
    EXPECT_EQ(session.resumeValue(), 0);
    EXPECT_EQ(session.processed(), 0);
}

using enum SpotAct;
const std::vector<SpotAct> kNineDoubts(9, Doubt);
std::vector<SpotAct> afterNine(std::vector<SpotAct> acts) {
    acts.insert(acts.begin(), kNineDoubts.begin(), kNineDoubts.end());
    return acts;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SpotChecks,
    testing::Values(
        SpotCase{"the tenth S is a spot check; → confirms it and sure stays", 3,
                 afterNine({Doubt, Next}), "ddddddddds.", 1, 0, false, 2},
        SpotCase{"S confirms it too, and the next nine are the doubtful ones again", 3,
                 afterNine({Doubt, Doubt, Doubt}), "dddddddddsdd", 1, 0, false, 2},
        SpotCase{"a flipped letter withdraws sure: accept-all saves nothing, S finds the rest", 3,
                 afterNine({Doubt, Flip, Next, AcceptAll, Doubt, Doubt, Doubt}), "ddddddddds..0ddd",
                 0, 1, true, 0},
        SpotCase{"a newer model's verdicts bring sure back", 3,
                 afterNine({Doubt, Flip, Next, Reload, AcceptAll}), "ddddddddds...2", 0, 1, false,
                 0},
        SpotCase{"← leaves a spot check unsaved: neither confirmed nor wrong", 3,
                 afterNine({Doubt, Previous}), "ddddddddds.", 0, 0, false, 3},
        SpotCase{"the first S after accepting checks an accepted sample, then S goes on",
                 3,
                 {AcceptAll, Doubt, Next, Doubt},
                 "3s.d",
                 1,
                 0,
                 false,
                 0},
        SpotCase{"a letter of an accepted sample found wrong withdraws sure",
                 3,
                 {AcceptAll, Doubt, Flip, Doubt},
                 "3s.d",
                 0,
                 1,
                 true,
                 0},
        SpotCase{"no sure sample, no spot check", 0, afterNine({Doubt, Doubt}), "ddddddddddd", 0, 0,
                 false, 0}));

}  // namespace spot

// A spot check that withdrew "sure" holds across a restart: the model kept for the set proposes
// at once, with nothing sure, until a newer model is in use.
TEST_F(SuggestionTest, AWithdrawalOfSureOutlivesARestartUntilANewerModel) {
    for (int seed = 1; seed <= 15; ++seed) {
        addSample((seed <= 12 ? "aq_" : "cd_") + std::to_string(seed) + ".png", seed);
    }
    ASSERT_TRUE(loadAndJudge());
    for (std::size_t press = 1; press <= kSpotCheckEvery; ++press) {
        ASSERT_TRUE(session.nextDoubtful(window));
    }
    ASSERT_TRUE(session.spotCheckOnDisplay());
    toggle(0);
    next();
    ASSERT_TRUE(session.suggestions().sureWithdrawn());
    const fs::path mark =
        fs::path(modelOf(run.str() + "/samples")).parent_path() / "sure-withdrawn";
    EXPECT_TRUE(fs::exists(mark));

    EXPECT_TRUE(session.saveBeforeClose(window));
    EXPECT_EQ(session.close(), 0);
    restart();
    session.setAdvisor(&engine);
    engine.hold(StandInAdvisor::Phase::Training);
    ASSERT_TRUE(load());
    ASSERT_TRUE(heldIn(StandInAdvisor::Phase::Training));
    window.runPosted(std::chrono::milliseconds(100));  // the kept model's verdicts
    EXPECT_TRUE(session.suggestions().sureWithdrawn());
    EXPECT_EQ(session.suggestions().sureRemaining(), 0);
    EXPECT_GT(session.suggestions().doubtfulRemaining(), 0);

    engine.release();  // the training at the load puts a newer model in use
    ASSERT_TRUE(learnAndJudge());
    EXPECT_FALSE(session.suggestions().sureWithdrawn());
    EXPECT_GT(session.suggestions().sureRemaining(), 0);
    EXPECT_FALSE(fs::exists(mark));
}

// The same seed draws the same samples in another run, so a person's run can be repeated.
TEST_F(SuggestionTest, SpotChecksFollowTheSeedAlone) {
    for (int seed = 1; seed <= 30; ++seed) {
        addSample((seed <= 18 ? "aq_" : "cd_") + std::to_string(seed) + ".png", seed);
    }
    std::vector<std::int64_t> drawn[2];
    for (auto& numbers : drawn) {
        if (&numbers != drawn) {
            ASSERT_EQ(session.close(), 0);
            restart();
            session.setAdvisor(&engine);
            fs::remove_all(run.path() / "samples_new");
        }
        session.setSpotCheckSeed(7);
        ASSERT_TRUE(loadAndJudge());
        for (std::size_t press = 1; press <= 2 * kSpotCheckEvery; ++press) {
            ASSERT_TRUE(session.nextDoubtful(window));
            if (session.spotCheckOnDisplay()) {
                numbers.push_back(session.display()->number);
            }
        }
    }
    EXPECT_EQ(drawn[0].size(), 2u);
    EXPECT_EQ(drawn[0], drawn[1]);
}

TEST_F(SuggestionTest, TheEngineLearnsFromSettledSamplesAndAgainAfterFifty) {
    for (int i = 0; i < static_cast<int>(kRetrainEvery) + 2; ++i) {
        addSample("ab_" + std::to_string(i) + ".png", i);
    }
    ASSERT_TRUE(loadAndJudge());
    EXPECT_EQ(engine.trainings, 1);
    next();
    for (std::size_t i = 0; i < kRetrainEvery; ++i) {
        next();
    }
    ASSERT_TRUE(learnAndJudge());
    EXPECT_EQ(engine.trainings, 2);
    const std::lock_guard lock(engine.mutex);
    std::size_t settled = 0;
    for (const auto& sample : engine.lastSamples) {
        settled += sample.settledLabel.has_value();
    }
    EXPECT_EQ(settled, kRetrainEvery);
    EXPECT_EQ(engine.lastSamples.size(), kRetrainEvery + 2);
}

// Samples saved while the engine learns count toward the next training, which starts as soon as
// the running training or relearning is done, not at a later save.
TEST_F(SuggestionTest, FiftySavedDuringLearningStartTheNextTrainingWhenItEnds) {
    using Phase = StandInAdvisor::Phase;
    for (std::size_t i = 0; i < kRetrainEvery + 2; ++i) {
        addSample("ab_" + std::to_string(i) + ".png", static_cast<int>(i));
    }
    for (const Phase phase : {Phase::Training, Phase::Relearning}) {
        SCOPED_TRACE(phase == Phase::Training ? "training" : "relearning");
        fs::remove_all(run.path() / "samples_new");
        fs::remove(run.path() / "breakpoint.txt");  // from the first sample again
        session.setAdvisor(nullptr);                // forgets the set, so each case starts afresh
        session.setAdvisor(&engine);
        engine.trainings = 0;
        engine.relearnWorthwhile = phase == Phase::Relearning;
        engine.hold(phase);
        ASSERT_TRUE(load());
        ASSERT_TRUE(heldIn(phase));
        window.runPosted();  // what the worker handed over before it waited
        ASSERT_TRUE(session.suggestions().learningPercent().has_value());
        next();
        for (std::size_t i = 0; i < kRetrainEvery; ++i) {
            next();
        }
        window.runPosted();
        EXPECT_EQ(engine.trainings, 1);  // the running one goes on
        engine.release();
        ASSERT_TRUE(learnAndJudge());
        EXPECT_EQ(engine.trainings, 2);
        const std::lock_guard lock(engine.mutex);
        EXPECT_EQ(std::count_if(engine.lastSamples.begin(), engine.lastSamples.end(),
                                [](const auto& sample) { return sample.settledLabel.has_value(); }),
                  static_cast<std::ptrdiff_t>(kRetrainEvery));
    }
}

// Where the engine says relearning pays, it relearns after the first proposals are shown, and
// the samples are judged again wherever another model came into use: the relearnt one, or the
// fresh start that taught it when only that did better than the model before.
TEST_F(SuggestionTest, TheEngineRelearnsWhenItSaysItPaysAndTheSamplesAreJudgedAgain) {
    using Relearning = StandInAdvisor::Relearning;
    struct Case {
        const char* name;
        bool worthwhile;
        Relearning relearning;
        Verdict verdict;
    };
    addSample("bq_1.png", 1);
    for (const Case& c :
         {Case{"not worthwhile", false, Relearning::Relearnt, Verdict::Doubtful},
          Case{"relearnt", true, Relearning::Relearnt, Verdict::Sure},
          Case{"fresh start stays", true, Relearning::FromAFreshStartThatStays, Verdict::Sure},
          Case{"model in use stays", true, Relearning::ModelInUseStays, Verdict::Doubtful}}) {
        SCOPED_TRACE(c.name);
        engine.relearnWorthwhile = c.worthwhile;
        engine.relearning = c.relearning;
        engine.relearnings = 0;
        engine.relearnt = false;
        ASSERT_TRUE(loadAndJudge());
        EXPECT_EQ(engine.relearnings, c.worthwhile ? 1 : 0);
        EXPECT_EQ(session.suggestions().of(1).verdict, c.verdict);
        EXPECT_FALSE(session.suggestions().learningPercent().has_value());
    }
}

// An engine that cannot propose yet says how many more saved samples it needs, and learns as
// soon as it has them rather than after the next fifty.
TEST_F(SuggestionTest, AnEngineWaitingForCorrectionsCountsThemDownAndLearnsAtEnough) {
    for (std::size_t i = 0; i < assist::kMinimumSettled + 2; ++i) {
        addSample("ab_" + std::to_string(i) + ".png", static_cast<int>(i));
    }
    engine.makesModel = false;
    ASSERT_TRUE(loadAndJudge());
    EXPECT_EQ(session.suggestions().savedToGo(), assist::kMinimumSettled);
    next();
    next();
    previous();
    toggle(0);
    next();  // saved again, under another case: still one sample
    EXPECT_EQ(session.suggestions().savedToGo(), assist::kMinimumSettled - 1);
    for (std::size_t i = 1; i + 1 < assist::kMinimumSettled; ++i) {
        next();
    }
    EXPECT_EQ(session.suggestions().savedToGo(), std::size_t{1});
    EXPECT_EQ(engine.trainings, 1);
    engine.makesModel = true;
    next();
    ASSERT_TRUE(learnAndJudge());
    EXPECT_EQ(engine.trainings, 2);
    EXPECT_TRUE(session.suggestions().ready());
    EXPECT_EQ(session.suggestions().savedToGo(), std::nullopt);
}

// A training whose model cannot advise ends the proposals of the one before.
TEST_F(SuggestionTest, AModelThatCannotAdviseEndsTheProposals) {
    for (std::size_t i = 0; i < kRetrainEvery + 2; ++i) {
        addSample("ab_" + std::to_string(i) + ".png", static_cast<int>(i));
    }
    ASSERT_TRUE(loadAndJudge());
    EXPECT_TRUE(session.suggestions().ready());
    engine.makesModel = false;
    next();
    for (std::size_t i = 0; i < kRetrainEvery; ++i) {
        next();
    }
    ASSERT_TRUE(learnAndJudge());
    EXPECT_EQ(engine.trainings, 2);
    EXPECT_FALSE(session.suggestions().ready());
    EXPECT_EQ(session.suggestions().savedToGo(), std::size_t{0});  // it has enough; save more
    next();
    EXPECT_EQ(session.characterProposals()[0].proposal, Proposal::None);
    EXPECT_EQ(captions()[0], "a");
    EXPECT_EQ(engine.trainings, 2);  // with enough corrections, it waits for the next fifty
}

// What the engine could not do is kept for the window to say, and proposals in use stay.
TEST_F(SuggestionTest, TheEnginesFailuresAreKeptForTheWindow) {
    addSample("ab_1.png", 1);
    const assist::TrainingFailure unsaved{assist::TrainingProblem::cannotSave, "m", ENOSPC};
    const assist::TrainingFailure noPictures{assist::TrainingProblem::noPictures, {}, 0};
    const struct {
        const char* name;
        bool makesModel;
        assist::TrainingFailure failure;
        assist::TrainingFailure relearnFailure;
        bool ready;
        assist::TrainingProblem problem;
    } cases[] = {
        {"fine", true, {}, {}, true, assist::TrainingProblem::none},
        {"model in use, not saved", true, unsaved, {}, true, assist::TrainingProblem::cannotSave},
        {"no model", false, noPictures, {}, false, assist::TrainingProblem::noPictures},
        {"relearning failed", true, {}, unsaved, true, assist::TrainingProblem::cannotSave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.makesModel = c.makesModel;
        engine.failure = c.failure;
        engine.relearnFailure = c.relearnFailure;
        engine.relearnWorthwhile = static_cast<bool>(c.relearnFailure);
        session.setAdvisor(nullptr);  // forgets the set, so each case starts afresh
        session.setAdvisor(&engine);
        ASSERT_TRUE(loadAndJudge());
        EXPECT_TRUE(session.suggestions().lastLearning().ended);
        EXPECT_EQ(session.suggestions().lastLearning().problem.problem, c.problem);
        EXPECT_EQ(session.suggestions().ready(), c.ready);
        EXPECT_EQ(session.suggestions().of(1).verdict, c.ready ? Verdict::Sure : Verdict::NoAdvice);
        EXPECT_EQ(session.suggestions().savedToGo(),
                  c.ready || c.problem != assist::TrainingProblem::none
                      ? std::nullopt
                      : std::optional(assist::kMinimumSettled));
    }
}

// A model file that fails its checks is named in the load pane until another set is loaded, while
// the engine learns as from scratch.
TEST_F(SuggestionTest, ARefusedModelFileIsKeptForTheLoadPane) {
    addSample("ab_1.png", 1);
    ASSERT_TRUE(loadAndJudge());
    ASSERT_TRUE(fs::exists(modelOf(run.str() + "/samples")));
    EXPECT_FALSE(session.suggestions().modelRefusal());

    engine.refuses = assist::ModelFileProblem::notFinite;
    session.setAdvisor(nullptr);  // a restart: the model is read again
    session.setAdvisor(&engine);
    ASSERT_TRUE(loadAndJudge());
    const ModelRefusal& refusal = session.suggestions().modelRefusal();
    EXPECT_EQ(refusal.problem, assist::ModelFileProblem::notFinite);
    EXPECT_EQ(refusal.setAsideAs, modelOf(run.str() + "/samples") + ".refused");
    EXPECT_TRUE(session.suggestions().ready());  // learnt again from the corrections
    EXPECT_TRUE(loadNotice(loadFacts(session)).modelRefused);

    engine.refuses = assist::ModelFileProblem::none;
    ASSERT_TRUE(loadAndJudge());  // the same set again: the refusal is still news
    EXPECT_TRUE(session.suggestions().modelRefusal());
}

// While the engine learns again, the verdicts of the model in use still lead the user to the
// doubtful samples and accept the sure ones.
TEST_F(SuggestionTest, SureAndDoubtfulStayWhileTheEngineRefreshes) {
    for (std::size_t i = 0; i < kRetrainEvery + 2; ++i) {
        addSample("ab_" + std::to_string(i) + ".png", static_cast<int>(i));
    }
    addSample("bq_1.png", 100);
    const Bytes sure = addSample("cd_1.png", 101);
    ASSERT_TRUE(loadAndJudge());
    engine.hold(StandInAdvisor::Phase::Training);
    next();
    for (std::size_t i = 0; i < kRetrainEvery; ++i) {
        next();  // the fiftieth save starts the refresh
    }
    ASSERT_TRUE(heldIn(StandInAdvisor::Phase::Training));
    EXPECT_EQ(engine.trainings, 2);
    EXPECT_TRUE(session.suggestions().learningPercent().has_value());
    EXPECT_EQ(session.suggestions().doubtfulRemaining(), 1);
    EXPECT_EQ(session.suggestions().sureUnsaved().size(), 3u);
    ASSERT_TRUE(session.nextDoubtful(window));
    EXPECT_EQ(session.display()->name, "bq_1.png");
    EXPECT_TRUE(session.acceptSure(session.state().samples.size()).saved());
    EXPECT_TRUE(fs::exists(run.path() / "samples_new" / outputName("Cd", sure)));
    engine.release();
    ASSERT_TRUE(learnAndJudge());
    // ab_51 alone: S saved the one it left, and the accepted one stays saved.
    EXPECT_EQ(session.suggestions().sureUnsaved().size(), 1u);
}

// Loading the same set again while the engine learns lets that run finish, then judges the new
// list; a relearning is not started again either.
TEST_F(SuggestionTest, AReloadOfTheSameSetLetsTheRunningLearningFinish) {
    using Phase = StandInAdvisor::Phase;
    using Relearning = StandInAdvisor::Relearning;
    const struct {
        const char* name;
        Phase phase;
        Relearning relearning;
    } cases[] = {
        {"training", Phase::Training, Relearning::Relearnt},
        {"relearning, relearnt", Phase::Relearning, Relearning::Relearnt},
        {"relearning, model in use stays", Phase::Relearning, Relearning::ModelInUseStays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(run.path() / "samples");
        session.setAdvisor(nullptr);  // forgets the set, so each case starts afresh
        session.setAdvisor(&engine);
        engine.trainings = 0;
        engine.relearnings = 0;
        engine.relearnWorthwhile = c.phase == Phase::Relearning;
        engine.relearning = c.relearning;
        addSample("ab_1.png", 1);
        engine.hold(c.phase);
        ASSERT_TRUE(load());
        ASSERT_TRUE(heldIn(c.phase));
        addSample("cd_2.png", 2);
        ASSERT_TRUE(load());  // the same set, one sample more
        EXPECT_EQ(engine.held.load(), c.phase);
        engine.release();
        ASSERT_TRUE(learnAndJudge());
        EXPECT_EQ(engine.trainings, 1);
        EXPECT_EQ(engine.relearnings, c.phase == Phase::Relearning ? 1 : 0);
        EXPECT_EQ(session.suggestions().of(2).verdict, Verdict::Sure);  // the new list is judged
        EXPECT_EQ(session.suggestions().of(2).proposedLabel, "Cd");
    }
}

TEST_F(SuggestionTest, EachSetKeepsItsOwnModelInTheRunDirectory) {
    addSample("ab_1.png", 1);
    run.write("other/cd_1.png", test::samplePicture(2));
    const std::string other = run.str() + "/other";
    ASSERT_TRUE(loadAndJudge());
    ASSERT_TRUE(load(other));
    ASSERT_TRUE(learnAndJudge());
    EXPECT_EQ(engine.loadedModels, 0);
    EXPECT_TRUE(fs::exists(modelOf(run.str() + "/samples")));
    EXPECT_TRUE(fs::exists(modelOf(other)));
    ASSERT_TRUE(load());  // back to the first folder: its model is still there
    ASSERT_TRUE(learnAndJudge());
    EXPECT_EQ(engine.loadedModels, 1);
    EXPECT_EQ(engine.trainings, 3);
    EXPECT_TRUE(fs::exists(modelOf(other)));
}

// The single model older versions kept in model/ is taken into the layout of one folder a set
// when it was made for the set loaded, and left alone when it was not.
TEST_F(SuggestionTest, TheSingleModelOfOlderVersionsGoesToItsOwnSet) {
    addSample("ab_1.png", 1);
    const std::string samples = run.str() + "/samples";
    for (const bool ours : {false, true}) {
        SCOPED_TRACE(ours ? "made for this set" : "made for another set");
        session.setAdvisor(nullptr);
        session.setAdvisor(&engine);
        fs::remove_all(run.path() / "model");
        engine.loadedModels = 0;
        const std::string identity = ours ? setIdentity(samples) : "/elsewhere";
        run.write(std::string("model") + StandInAdvisor::kModelFile, identity);
        ASSERT_TRUE(loadAndJudge());
        EXPECT_EQ(engine.loadedModels, ours ? 1 : 0);
        EXPECT_EQ(fs::exists(run.str() + "/model" + StandInAdvisor::kModelFile), !ours);
        EXPECT_TRUE(fs::exists(modelOf(samples)));  // the trained model, in the set's folder
    }
}

TEST(ModelFolderTest, TheModelsOfTheSetsUsedLeastRecentlyGo) {
    test::TempDir models;
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::string> folders;
    for (int i = 0; i < static_cast<int>(kKeptModels) + 2; ++i) {
        folders.push_back(setModelFolder(models.str(), "set " + std::to_string(i)));
        fs::create_directories(folders.back());
        fs::last_write_time(folders.back(), now - std::chrono::hours(i));  // 0 the most recent
    }
    fs::create_directories(models.path() / "not-a-set");
    const std::string inUse = folders.back();  // the oldest, but in use
    keepRecentModels(models.str(), inUse, kKeptModels);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fs::exists(folders[i]), i + 1 < kKeptModels || folders[i] == inUse);
    }
    EXPECT_TRUE(fs::exists(models.path() / "not-a-set"));
}

// A close during a relearning stops it and leaves the model in use; the next start learns and
// relearns again, since the corrections that made it worthwhile are still there.
TEST_F(SuggestionTest, ARestartDuringARelearningKeepsTheModelAndRelearnsAgain) {
    addSample("ab_1.png", 1);
    engine.relearnWorthwhile = true;
    engine.hold(StandInAdvisor::Phase::Relearning);
    ASSERT_TRUE(load());
    ASSERT_TRUE(heldIn(StandInAdvisor::Phase::Relearning));
    restart();  // the session goes with the relearning running
    const std::string model = modelOf(run.str() + "/samples");
    EXPECT_TRUE(fs::exists(model));
    window.runPosted();  // what the stopped worker queued is dropped
    engine.release();
    session.setAdvisor(&engine);
    ASSERT_TRUE(loadAndJudge());
    EXPECT_EQ(engine.loadedModels, 1);
    EXPECT_EQ(engine.relearnings, 2);
    EXPECT_TRUE(session.suggestions().ready());
    EXPECT_TRUE(fs::exists(model));
}

TEST_F(SessionTest, WithoutAnEngineNothingIsProposed) {
    addSample("ab_1.png", 1);
    ASSERT_TRUE(load());
    next();
    EXPECT_EQ(captions()[0], "a");
    EXPECT_FALSE(session.suggestions().available());
    EXPECT_FALSE(session.nextDoubtful(window));
}

}  // namespace
}  // namespace sorvane
