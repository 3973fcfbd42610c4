// Which notice wins each status pane, as tables of the session's states.
#include <gtest/gtest.h>

#include <string>

#include "labelling/notices.h"

namespace sorvane {
namespace {

using Problem = LoadReport::Problem;

// The facts of a list loaded and at rest, with no engine at work.
LoadFacts loaded() {
    LoadFacts facts;
    // Only this fact differs from the defaults, so a row's change names just what it adds. A
    // LoadFacts{} without it stands for a session that has never finished a load.
    facts.loadedOnce = true;
    return facts;
}

// Each row goes through loadNotice once, and all five fields of the result are compared. Most rows
// set facts that compete for the pane, so moving a check in loadNotice shows up here as a wrong
// state or a stray flag.
TEST(LoadNotice, TheLoadComesFirstThenTheEngine) {
    // The four flags stand in each row without names, in the order declared here. A new field in
    // the middle would silently shift the meaning of every row, since they are all bools.
    struct Case {
        const char* desc;
        LoadFacts facts;
        LoadState state;
        bool unreadable;
        bool learningProblem;
        bool learningFailed;
        bool warning;
    };
    // Applies the change to a fresh copy of loaded() and returns it by value, so no row can see
    // what another one set. A row about the time before any load has to switch loadedOnce off
    // again.
    const auto with = [](auto change) {
        LoadFacts facts = loaded();
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"nothing loaded yet", LoadFacts{}, LoadState::NotLoaded, false, false, false, false},
        {"first load running", with([](LoadFacts& f) { f.loadedOnce = false, f.loading = true; }),
         LoadState::Loading, false, false, false, false},
        {"a reload running hides the old problem", with([](LoadFacts& f) {
             // The problem and learningProblem are both still set from before, yet all four flags
             // are expected false: while a load runs, neither may show through or turn the pane
             // into a warning.
             f.loading = true, f.problem = Problem::Missing, f.learningProblem = true;
         }),
         LoadState::Loading, false, false, false, false},
        {"loaded", loaded(), LoadState::Loaded, false, false, false, false},
        {"missing folder before anything loaded",
         with([](LoadFacts& f) { f.loadedOnce = false, f.problem = Problem::Missing; }),
         LoadState::LoadFailed, false, false, false, true},
        {"a failed load wins over the engine", with([](LoadFacts& f) {
             // With ready and learningProblem set too, the learningProblem flag still has to stay
             // false. The warning here comes from the failed load alone.
             f.problem = Problem::NoPermission, f.ready = true, f.learningProblem = true;
         }),
         LoadState::LoadFailed, false, false, false, true},
        {"unreadable subfolders keep the loaded text, warned",
         with([](LoadFacts& f) { f.unreadableFolders = 2, f.ready = true; }), LoadState::Loaded,
         true, false, false, true},
        {"learning", with([](LoadFacts& f) { f.learning = true, f.ready = true; }),
         LoadState::Learning, false, false, false, false},
        {"ready", with([](LoadFacts& f) { f.ready = true; }), LoadState::Ready, false, false, false,
         false},
        {"more to save", with([](LoadFacts& f) { f.savedToGoKnown = true, f.savedToGo = 12; }),
         LoadState::SaveMore, false, false, false, false},
        {"enough saved, no better than chance",
         with([](LoadFacts& f) { f.savedToGoKnown = true, f.savedToGo = 0; }),
         LoadState::KeepSaving, false, false, false, false},
        {"model not kept, proposals go on",
         with([](LoadFacts& f) { f.ready = true, f.learningProblem = true; }), LoadState::Ready,
         false, true, false, true},
        {"learning failed, no proposals; the state's own words stay in the tip",
         with([](LoadFacts& f) {
             // Here ready is false, which is what separates this row from the one above: the same
             // learningProblem now raises learningFailed as well, while the 3 still to save keep
             // the state at SaveMore.
             f.learningProblem = true, f.savedToGoKnown = true, f.savedToGo = 3;
         }),
         LoadState::SaveMore, false, true, true, true},
    };
    for (const Case& c : cases) {
        // The checks below carry on after a mismatch, and the trace is what ties each failure to
        // its row.
        SCOPED_TRACE(c.desc);
        const LoadNotice notice = loadNotice(c.facts);
        EXPECT_EQ(notice.state, c.state);
        EXPECT_EQ(notice.unreadableFolders, c.unreadable);
        EXPECT_EQ(notice.learningProblem, c.learningProblem);
        EXPECT_EQ(notice.learningFailed, c.learningFailed);
        EXPECT_EQ(notice.warning, c.warning);
    }
}

// A model file refused, and "sure" withdrawn after a wrong spot check, are marked beside what the
// engine does, and warned, until a load takes the pane.
TEST(LoadNotice, MarksBesideWhatTheEngineDoes) {
    // Both marks share one table. A row names its mark, and the loop turns that into the one fact
    // to set, modelRefused or sureWithdrawn.
    enum class Mark { Refused, Withdrawn };
    const struct {
        const char* desc;
        Mark mark;
        void (*change)(LoadFacts&);
        LoadState state;
        // Whether the mark shows while no load is in the way. It is true in all five rows, and the
        // warning check in the loop relies on that.
        bool marked;
    } cases[] = {
        {"refused, learning as from scratch", Mark::Refused,
         [](LoadFacts& f) { f.learning = true; }, LoadState::Learning, true},
        {"refused, too few corrections yet", Mark::Refused,
         [](LoadFacts& f) { f.savedToGoKnown = true, f.savedToGo = 50; }, LoadState::SaveMore,
         true},
        {"refused, proposing again", Mark::Refused, [](LoadFacts& f) { f.ready = true; },
         LoadState::Ready, true},
        {"withdrawn, proposing", Mark::Withdrawn, [](LoadFacts& f) { f.ready = true; },
         LoadState::Ready, true},
        {"withdrawn, refreshing with the model in use", Mark::Withdrawn,
         [](LoadFacts& f) { f.ready = true, f.learning = true; }, LoadState::Learning, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        // Each row runs three times, so 5 rows make 15 notices: once as it stands, once under a
        // running load and once after a failed one.
        enum class Then { Nothing, Loading, LoadFailed };
        for (const Then then : {Then::Nothing, Then::Loading, Then::LoadFailed}) {
            // A load running, or one that failed, takes the pane from either mark.
            LoadFacts facts = loaded();
            (c.mark == Mark::Refused ? facts.modelRefused : facts.sureWithdrawn) = true;
            // The rows change only facts of the engine, so loading and problem, set after this,
            // are the loop's own and cannot be undone by a row.
            c.change(facts);
            facts.loading = then == Then::Loading;
            if (then == Then::LoadFailed) {
                facts.problem = Problem::Missing;
            }
            const LoadNotice notice = loadNotice(facts);
            const bool marked = c.marked && then == Then::Nothing;
            // Both flags are checked on every pass, so a refused model that also raised
            // sureWithdrawn, or the other way round, would fail.
            EXPECT_EQ(notice.modelRefused, marked && c.mark == Mark::Refused);
            EXPECT_EQ(notice.sureWithdrawn, marked && c.mark == Mark::Withdrawn);
            EXPECT_EQ(notice.state, then == Then::Loading      ? LoadState::Loading
                                    : then == Then::LoadFailed ? LoadState::LoadFailed
                                                               : c.state);
            // A mark warns and so does a failed load, which leaves the running load as the one
            // pass without a warning.
            EXPECT_EQ(notice.warning, then != Then::Loading);
        }
    }
    // The counterpart to the table: with neither fact set, neither mark may appear.
    EXPECT_FALSE(loadNotice(loaded()).sureWithdrawn);
    EXPECT_FALSE(loadNotice(loaded()).modelRefused);
}

TEST(ProcessedNotice, WhatKeepsTheUserOnTheSampleComesFirst) {
    // Every fact set at once, then taken away one by one from the top: each row shows the
    // notice that wins once the ones above it are gone.
    ProcessedFacts facts;
    facts.exported = ProcessedFacts::Export::Written;
    facts.saveFailed = true;
    facts.sampleProblem = SampleProblem::NoLabel;
    // No row takes this one away. The picture and spot check notices need a sample on display, so
    // clearing it early would skip them.
    facts.onDisplay = true;
    facts.pictureFailed = true;
    facts.pictureReadsOtherwise = true;
    facts.samePictureOtherLabel = true;
    facts.resumeWriteFailed = true;
    facts.resumeReadFailed = true;
    // This stays set to the end as well, and no row expects UnreadableFolders: with a sample on
    // display that notice belongs to the load pane. The last row therefore gets Count although
    // this is still 1.
    facts.unreadableFolders = 1;
    facts.spotCheck = true;
    facts.savedAsShown = true;
    // The order of the rows is the order of precedence under test. Since facts is changed from row
    // to row, a new notice needs its fact set above and its row at the right height here.
    const struct {
        ProcessedState expected;
        bool warning;
        void (*takeAway)(ProcessedFacts&);
    } order[] = {
        {ProcessedState::Exported, false, [](ProcessedFacts& f) { f.exported = {}; }},
        {ProcessedState::SaveFailed, true, [](ProcessedFacts& f) { f.saveFailed = false; }},
        {ProcessedState::SampleProblem, true, [](ProcessedFacts& f) { f.sampleProblem = {}; }},
        {ProcessedState::PictureUnreadable, true,
         [](ProcessedFacts& f) { f.pictureFailed = false; }},
        {ProcessedState::PictureReadsOtherwise, true,
         [](ProcessedFacts& f) { f.pictureReadsOtherwise = false; }},
        {ProcessedState::SamePictureOtherLabel, true,
         [](ProcessedFacts& f) { f.samePictureOtherLabel = false; }},
        {ProcessedState::ResumeNotSaved, true,
         [](ProcessedFacts& f) { f.resumeWriteFailed = false; }},
        {ProcessedState::ResumeUnreadable, true,
         [](ProcessedFacts& f) { f.resumeReadFailed = false; }},
        {ProcessedState::SpotCheck, false, [](ProcessedFacts& f) { f.spotCheck = false; }},
        {ProcessedState::SavedAsShown, false, [](ProcessedFacts& f) { f.savedAsShown = false; }},
        {ProcessedState::Count, false, nullptr},
    };
    for (const auto& row : order) {
        SCOPED_TRACE(static_cast<int>(row.expected));
        EXPECT_EQ(processedNotice(facts), row.expected);
        // isWarning is asked about the state alone, without the facts, so a state is either a
        // warning everywhere or nowhere.
        EXPECT_EQ(isWarning(row.expected), row.warning);
        // The last row has nothing left to take away and carries a null pointer. Its Count is the
        // answer when no notice applies.
        if (row.takeAway != nullptr) {
            row.takeAway(facts);
        }
    }
}

TEST(ProcessedNotice, SmallerCases) {
    struct Case {
        const char* desc;
        ProcessedFacts facts;
        ProcessedState state;
    };
    // Starts from plain defaults, with no sample on display and no load running. A row that needs
    // either has to set it.
    const auto with = [](auto change) {
        ProcessedFacts facts;
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"a failed export wins too", with([](ProcessedFacts& f) {
             // The table above covers only an export that was written. This covers the failed one,
             // against saveFailed, the next in line.
             f.exported = ProcessedFacts::Export::Failed, f.saveFailed = true;
         }),
         ProcessedState::ExportFailed},
        {"a decoding failure without a sample is not said",
         with([](ProcessedFacts& f) { f.pictureFailed = true; }), ProcessedState::Count},
        {"unreadable subfolders with nothing on display",
         with([](ProcessedFacts& f) { f.unreadableFolders = 3; }),
         ProcessedState::UnreadableFolders},
        {"unreadable subfolders under a sample are the load pane's",
         with([](ProcessedFacts& f) { f.unreadableFolders = 3, f.onDisplay = true; }),
         ProcessedState::Count},
        {"unreadable subfolders while a load runs",
         with([](ProcessedFacts& f) { f.unreadableFolders = 3, f.loading = true; }),
         ProcessedState::Count},
        {"a spot check needs a sample on display",
         with([](ProcessedFacts& f) { f.spotCheck = true; }), ProcessedState::Count},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(processedNotice(c.facts), c.state);
    }
}

}  // namespace
}  // namespace sorvane
