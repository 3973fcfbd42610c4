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
    facts.loadedOnce = true;
    return facts;
}

TEST(LoadNotice, TheLoadComesFirstThenTheEngine) {
    struct Case {
        const char* desc;
        LoadFacts facts;
        LoadState state;
        bool unreadable;
        bool learningProblem;
        bool learningFailed;
        bool warning;
    };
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
             f.loading = true, f.problem = Problem::Missing, f.learningProblem = true;
         }),
         LoadState::Loading, false, false, false, false},
        {"loaded", loaded(), LoadState::Loaded, false, false, false, false},
        {"missing folder before anything loaded",
         with([](LoadFacts& f) { f.loadedOnce = false, f.problem = Problem::Missing; }),
         LoadState::LoadFailed, false, false, false, true},
        {"a failed load wins over the engine", with([](LoadFacts& f) {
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
             f.learningProblem = true, f.savedToGoKnown = true, f.savedToGo = 3;
         }),
         LoadState::SaveMore, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        const LoadNotice notice = loadNotice(c.facts);
        EXPECT_EQ(notice.state, c.state);
        EXPECT_EQ(notice.unreadableFolders, c.unreadable);
        EXPECT_EQ(notice.learningProblem, c.learningProblem);
        EXPECT_EQ(notice.learningFailed, c.learningFailed);
        EXPECT_EQ(notice.warning, c.warning);
    }
}

TEST(LoadNotice, ARefusedModelFileIsMarkedBesideWhatTheEngineDoes) {
    const struct {
        const char* desc;
        void (*change)(LoadFacts&);
        LoadState state;
        bool marked;
    } cases[] = {
        {"learning as from scratch", [](LoadFacts& f) { f.learning = true; }, LoadState::Learning,
         true},
        {"too few corrections yet", [](LoadFacts& f) { f.savedToGoKnown = true, f.savedToGo = 50; },
         LoadState::SaveMore, true},
        {"proposing again", [](LoadFacts& f) { f.ready = true; }, LoadState::Ready, true},
        {"a reload running", [](LoadFacts& f) { f.loading = true; }, LoadState::Loading, false},
        {"a failed load wins", [](LoadFacts& f) { f.problem = Problem::Missing; },
         LoadState::LoadFailed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        LoadFacts facts = loaded();
        facts.modelRefused = true;
        c.change(facts);
        const LoadNotice notice = loadNotice(facts);
        EXPECT_EQ(notice.state, c.state);
        EXPECT_EQ(notice.modelRefused, c.marked);
        EXPECT_TRUE(notice.warning || c.state == LoadState::Loading);
    }
}

TEST(LoadNotice, WithdrawnSureIsWarnedBesideWhatTheEngineDoes) {
    const struct {
        const char* desc;
        void (*change)(LoadFacts&);
        LoadState state;
        bool marked;
    } cases[] = {
        {"proposing", [](LoadFacts& f) { f.ready = true; }, LoadState::Ready, true},
        {"refreshing, the model in use still withdrawn",
         [](LoadFacts& f) { f.ready = true, f.learning = true; }, LoadState::Learning, true},
        {"a reload running", [](LoadFacts& f) { f.loading = true; }, LoadState::Loading, false},
        {"a failed load wins", [](LoadFacts& f) { f.problem = Problem::Missing; },
         LoadState::LoadFailed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        LoadFacts facts = loaded();
        facts.sureWithdrawn = true;
        c.change(facts);
        const LoadNotice notice = loadNotice(facts);
        EXPECT_EQ(notice.state, c.state);
        EXPECT_EQ(notice.sureWithdrawn, c.marked);
        EXPECT_EQ(notice.warning, c.state != LoadState::Loading);
    }
    EXPECT_FALSE(loadNotice(loaded()).sureWithdrawn);
}

TEST(ProcessedNotice, WhatKeepsTheUserOnTheSampleComesFirst) {
    // Every fact set at once, then taken away one by one from the top: each row shows the
    // notice that wins once the ones above it are gone.
    ProcessedFacts facts;
    facts.exported = ProcessedFacts::Export::Written;
    facts.saveFailed = true;
    facts.sampleProblem = SampleProblem::NoLabel;
    facts.onDisplay = true;
    facts.pictureFailed = true;
    facts.pictureReadsOtherwise = true;
    facts.samePictureOtherLabel = true;
    facts.resumeWriteFailed = true;
    facts.resumeReadFailed = true;
    facts.unreadableFolders = 1;
    facts.spotCheck = true;
    facts.savedAsShown = true;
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
        EXPECT_EQ(isWarning(row.expected), row.warning);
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
    const auto with = [](auto change) {
        ProcessedFacts facts;
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"a failed export wins too", with([](ProcessedFacts& f) {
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
