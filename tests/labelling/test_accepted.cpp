// Outputs saved under sure proposals unseen: recorded before they are written, learnt from as
// proposals rather than corrections, and the person's once the person saves them.
#include <unistd.h>

#include <map>

#include "engine_session_fixture.h"
#include "labelling/suggestions.h"
#include "output/accepted_outputs.h"
#include "platform/locations.h"
#include "support/child_process.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::SessionTest;
using test::StandInAdvisor;

class AcceptedTest : public test::EngineSessionTest {
protected:
    AcceptedOutputs record() const { return AcceptedOutputs::read(acceptedRecordPath(run.str())); }
    // What the engine's last training was given, by the sample's name label.
    std::map<std::string, assist::TrainingSample> trained() {
        const std::lock_guard lock(engine.mutex);
        std::map<std::string, assist::TrainingSample> byName;
        for (const assist::TrainingSample& sample : engine.lastSamples) {
            byName[sample.nameLabel] = sample;
        }
        return byName;
    }
};

// Accept all sure, then learn again: the accepted samples arrive as accepted and count as no
// correction, an output of an earlier version without a record is the person's, and a save of
// the person's over an accepted one (→ on what was shown, or a toggle) makes it theirs.
TEST_F(AcceptedTest, AcceptedSamplesTeachAsProposalsUntilThePersonSavesThem) {
    const Bytes a = addSample("ab_1.png", 1);
    const Bytes c = addSample("cd_2.png", 2);
    const Bytes e = addSample("ef_3.png", 3);
    const Bytes g = addSample("gh_4.png", 4);
    run.write("samples_new/" + outputName("gH", g), std::string("BM"));  // made before the record
    ASSERT_TRUE(loadAndJudge());
    const AcceptOutcome accepted =
        session.acceptSure(session.suggestions().sureUnsaved(), [](std::size_t) { return true; });
    EXPECT_EQ(accepted.saved, 3u);
    EXPECT_EQ(accepted.failed, 0u);
    for (const std::int64_t number : {1, 2, 3}) {
        EXPECT_EQ(session.suggestions().of(number).verdict, Verdict::Saved);
        EXPECT_TRUE(session.suggestions().of(number).accepted) << number;
    }
    EXPECT_FALSE(session.suggestions().of(4).accepted);
    EXPECT_EQ(record().digests(),
              (std::unordered_set<std::string>{md5Hex(a), md5Hex(c), md5Hex(e)}));

    engine.makesModel = false;  // so the window says how many more corrections it needs
    ASSERT_TRUE(loadAndJudge());
    auto samples = trained();
    const struct {
        const char* name;
        const char* settled;
        bool accepted;
    } first[] = {{"ab", "Ab", true}, {"cd", "Cd", true}, {"ef", "Ef", true}, {"gh", "gH", false}};
    for (const auto& row : first) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(samples[row.name].settledLabel, row.settled);
        EXPECT_EQ(samples[row.name].accepted, row.accepted);
    }
    EXPECT_TRUE(session.suggestions().of(1).accepted);  // judged again, still told apart
    EXPECT_EQ(session.suggestions().savedToGo(), assist::kMinimumSettled - 1);

    ASSERT_TRUE(session.goToSample(1, window));
    EXPECT_EQ(session.label(), "Ab");
    next();  // → on what was shown
    EXPECT_EQ(session.label(), "Cd");
    toggle(0);
    next();  // a toggle, saved
    EXPECT_EQ(outputs(), (std::vector<std::string>{outputName("Ab", a), outputName("Ef", e),
                                                   outputName("cd", c), outputName("gH", g)}));
    EXPECT_EQ(record().digests(), std::unordered_set<std::string>{md5Hex(e)});
    EXPECT_FALSE(session.suggestions().of(1).accepted);
    EXPECT_EQ(session.suggestions().savedToGo(), assist::kMinimumSettled - 3);

    ASSERT_TRUE(loadAndJudge());
    samples = trained();
    EXPECT_FALSE(samples["ab"].accepted);
    EXPECT_EQ(samples["cd"].settledLabel, "cd");
    EXPECT_FALSE(samples["cd"].accepted);
    EXPECT_TRUE(samples["ef"].accepted);
}

// The digests go into the record before their outputs are written: killed at any point, no
// output is left that looks like the person's. A digest recorded for an output that was never
// written means nothing, and the person's save of that sample is theirs.
TEST_F(AcceptedTest, TheRecordSurvivesAKillBetweenItAndTheOutputs) {
    constexpr std::size_t kSamples = 10;  // one digit each: the list's order is theirs
    constexpr std::size_t kKilledAt = 5;
    std::vector<ProposalToAccept> proposals;
    std::vector<Bytes> pictures;
    for (std::size_t i = 0; i < kSamples; ++i) {
        const std::string name = "ab" + std::to_string(i);
        pictures.push_back(addSample(name + "_.png", static_cast<int>(i)));
        proposals.push_back({run.str() + "/samples/" + name + "_.png", "A" + name.substr(1)});
    }
    const std::string folder = outputFolder(run.str());
    files::makeDirectories(folder);
    {
        test::ChildProcess child([&](int report) {
            OutputIndex outputs = OutputIndex::read(folder, acceptedRecordPath(run.str()));
            acceptProposals(proposals, folder, outputs, [report](std::size_t done) {
                if (done == kKilledAt) {
                    [[maybe_unused]] const auto told = ::write(report, "k", 1);
                    for (;;) {
                        ::pause();  // killed here: between the record and the outputs to come
                    }
                }
                return true;
            });
        });
        ASSERT_EQ(child.receive(1), "k");
        child.kill();
    }
    const AcceptedOutputs killed = record();
    EXPECT_EQ(killed.size(), kSamples);  // every one recorded, the first few written
    std::vector<std::string> written;
    for (std::size_t i = 0; i < kKilledAt; ++i) {
        written.push_back(outputName("Ab" + std::to_string(i), pictures[i]));
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(outputs(), written);
    for (const std::string& name : outputs()) {
        EXPECT_TRUE(killed.contains(parseOutputName(name)->digest)) << name;
    }

    // Learnt from: the outputs written as accepted; the others as nobody's yet.
    ASSERT_TRUE(loadAndJudge());
    auto samples = trained();
    EXPECT_TRUE(samples["ab0"].accepted);
    EXPECT_EQ(samples["ab0"].settledLabel, "Ab0");
    EXPECT_FALSE(samples["ab5"].settledLabel.has_value());

    // The person saves one whose accept was cut short: it is theirs.
    ASSERT_TRUE(session.goToSample(kKilledAt + 1, window));
    EXPECT_EQ(session.display()->name, "ab5_.png");
    toggle(1);
    next();
    EXPECT_FALSE(record().contains(md5Hex(pictures[kKilledAt])));
    ASSERT_TRUE(loadAndJudge());
    samples = trained();
    EXPECT_EQ(samples["ab5"].settledLabel, "AB5");
    EXPECT_FALSE(samples["ab5"].accepted);
}

}  // namespace
}  // namespace sorvane
