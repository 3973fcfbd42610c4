// Measures the suggestion engine on a generated set (scripts/bench-suggestions.sh makes it): the
// first POOL samples are the set being labelled, the rest are held out and proposed. For each K,
// K pool samples are settled with their true case, a fresh engine runs the learning plan's first
// round on them (as at a load), and the held-out samples are scored against their true labels
// after each model the round puts in use.
//
// Usage: assist_bench TRUTH_FILE FOLDER POOL [--epochs SCRATCH,REFRESH[,NAMES]] [--seed N]
//                     [--no-refresh] [--as-used] [--batch N] [--dump LETTERS_FILE]
//                     [--base FILE] K... [--names-truth TRUTH_FILE_2 FOLDER_2]
//   TRUTH_FILE lines are "file<TAB>true label"; each file's name gives its label as named.
//   With --names-truth, a second copy of the same pictures whose names are mostly right is
//   trained on with no corrections, and the flags are counted.
//   With --as-used, one engine follows the learning plan as the window does, from the load on,
//   with the corrections coming N at a time (--batch, 1 by default) between its rounds, and is
//   measured when it reaches each K.
//   Every set starts from the base network named by --base or $SORVANE_BASE_NETWORK, else from
//   random weights; with a base, K = 0 measures the base network alone.
//
//        assist_bench --finish TRUTH_FILE FOLDER [--count N] [--seed N] [--epochs S,R[,N]]
//                     [--base FILE] [--score-truth TRUTH_FILE_2 --score-folder FOLDER_2]
//   The whole job on the first N samples (6,000 by default), whose names should be lower-cased:
//   a simulated person works the set to its end through the learning plan (see finishTheSet),
//   and a table per family says what it cost, beside a person without suggestions. Every set
//   starts from the base network named by --base or $SORVANE_BASE_NETWORK, else from random
//   weights. With --score-truth, the model in use after each round is also scored on those
//   pictures, apart from the set: letters right, sure, and sure right.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assist/data_set.h"
#include "assist/engine.h"
#include "bench/captcha_zoo.h"
#include "bench/truth_file.h"
#include "labelling/learning_plan.h"
#include "platform/files.h"

namespace {

using sorvane::LearningStep;
using sorvane::assist::Advice;
using sorvane::assist::Advisor;
using sorvane::assist::TrainingReport;
using sorvane::assist::TrainingSample;

using Sample = sorvane::bench::DrawnSample;

std::vector<Sample> readSet(const std::string& truthFile, const std::string& folder) {
    return sorvane::bench::readTruthFile(truthFile, folder);
}

struct Scored {
    double labelProbability;
    bool wrong;  // the proposal is not the true label
};

// Share of samples, lowest confidence first, to review to catch `share` of the wrong proposals.
double reviewShare(std::vector<Scored> scored, double share) {
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        return a.labelProbability < b.labelProbability;
    });
    std::size_t wrong = 0;
    for (const Scored& s : scored) {
        wrong += s.wrong ? 1 : 0;
    }
    if (wrong == 0) {
        return 0;
    }
    std::size_t caught = 0;
    for (std::size_t i = 0; i < scored.size(); ++i) {
        caught += scored[i].wrong ? 1 : 0;
        if (static_cast<double>(caught) >= share * static_cast<double>(wrong)) {
            return static_cast<double>(i + 1) / static_cast<double>(scored.size());
        }
    }
    return 1;
}

struct Evaluation {
    std::size_t letters = 0, lettersRight = 0, labels = 0, labelsRight = 0;
    std::size_t sure = 0, sureRight = 0, advised = 0;
    std::size_t wrongNames = 0, flagged = 0, flaggedWrongNames = 0, changed = 0,
                changedWrongNames = 0;
    double review95 = 0, review99 = 0, msPerSample = 0;
    std::map<std::string, std::pair<std::size_t, std::size_t>> byStyle;  // letters, right
    std::map<char, std::pair<std::size_t, std::size_t>> byLetter;        // letters, wrong
};

// Every judged letter, for trying decision rules offline: set, sample, position, calibrated
// P(upper), sure, name upper, truth upper, style.
std::FILE* letterDump = nullptr;

Evaluation evaluate(const Advisor& advisor, const std::vector<Sample>& heldOut,
                    const char* what = "held-out") {
    Evaluation e;
    std::vector<Scored> scored;
    double seconds = 0;
    for (const Sample& sample : heldOut) {
        const auto bytes = sorvane::files::readWholeFile(sample.path);
        const auto started = std::chrono::steady_clock::now();
        const std::optional<Advice> advice = advisor.advise(bytes, sample.name);
        seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string proposed = advice ? advice->proposedLabel : sample.name;
        ++e.labels;
        e.labelsRight += proposed == sample.truth ? 1 : 0;
        e.advised += advice ? 1 : 0;
        const bool nameWrong = sample.name != sample.truth;
        e.wrongNames += nameWrong ? 1 : 0;
        const bool flagged = advice && (advice->proposedLabel != sample.name ||
                                        advice->doubtful() || advice->reading);
        e.flagged += flagged ? 1 : 0;
        e.flaggedWrongNames += flagged && nameWrong ? 1 : 0;
        const bool changed = advice && advice->proposedLabel != sample.name;
        e.changed += changed ? 1 : 0;
        e.changedWrongNames += changed && nameWrong ? 1 : 0;
        scored.push_back({advice ? advice->labelProbability : 0.0, proposed != sample.truth});
        for (std::size_t c = 0; c < sample.truth.size(); ++c) {
            if (std::isalpha(static_cast<unsigned char>(sample.truth[c])) == 0) {
                continue;
            }
            ++e.letters;
            const bool right = proposed[c] == sample.truth[c];
            e.lettersRight += right ? 1 : 0;
            auto& style = e.byStyle[sample.style];
            ++style.first;
            style.second += right ? 1 : 0;
            auto& letter = e.byLetter[static_cast<char>(std::tolower(sample.truth[c]))];
            ++letter.first;
            letter.second += right ? 0 : 1;
            if (advice && letterDump != nullptr) {
                std::fprintf(letterDump, "%s\t%zu\t%zu\t%.17g\t%d\t%d\t%d\t%s\n", what, e.labels, c,
                             advice->letters[c].upperProbability, advice->letters[c].sure ? 1 : 0,
                             std::isupper(static_cast<unsigned char>(sample.name[c])) != 0 ? 1 : 0,
                             std::isupper(static_cast<unsigned char>(sample.truth[c])) != 0 ? 1 : 0,
                             sample.style.c_str());
            }
            if (advice && advice->letters[c].sure) {
                ++e.sure;
                e.sureRight += right ? 1 : 0;
            }
        }
    }
    e.review95 = reviewShare(scored, 0.95);
    e.review99 = reviewShare(scored, 0.99);
    e.msPerSample = 1000 * seconds / static_cast<double>(heldOut.size());
    return e;
}

double percent(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

std::vector<TrainingSample> trainingSamples(const std::vector<Sample>& pool, std::size_t settled) {
    std::vector<TrainingSample> samples;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        samples.push_back({pool[i].path, pool[i].name,
                           i < settled ? std::optional<std::string>(pool[i].truth) : std::nullopt});
    }
    return samples;
}

void printRow(const char* what, std::size_t k, const TrainingReport& first,
              const TrainingReport* refresh, const Evaluation& e) {
    // Where nothing is sure, there is no share of sure letters right to give.
    char sureRight[16] = "–";
    if (e.sure > 0) {
        std::snprintf(sureRight, sizeof sureRight, "%.2f%%", percent(e.sureRight, e.sure));
    }
    std::printf(
        "| %s | %zu | %.1f%% | %.1f%% | %.1f%% | %s | %.1f%% | %.1f%% | %.0f s (%.0f s CPU) | "
        "%s | %.2f ms |\n",
        what, k, percent(e.lettersRight, e.letters), percent(e.labelsRight, e.labels),
        percent(e.sure, e.letters), sureRight, 100 * e.review95, 100 * e.review99, first.seconds,
        first.cpuSeconds,
        refresh ? (std::to_string(static_cast<int>(refresh->seconds)) + " s (" +
                   std::to_string(static_cast<int>(refresh->cpuSeconds)) + " s CPU)")
                      .c_str()
                : "–",
        e.msPerSample);
    // Where the errors are, on stderr so the table stays a table.
    for (const auto& [style, counts] : e.byStyle) {
        if (!style.empty()) {
            std::fprintf(stderr, "  %s: %.1f%% of %zu letters right\n", style.c_str(),
                         percent(counts.second, counts.first), counts.first);
        }
    }
    std::vector<std::pair<char, std::pair<std::size_t, std::size_t>>> letters(e.byLetter.begin(),
                                                                              e.byLetter.end());
    std::sort(letters.begin(), letters.end(),
              [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
    std::fprintf(stderr, "  most often wrong:");
    for (std::size_t n = 0; n < letters.size() && n < 12; ++n) {
        std::fprintf(stderr, " %c %zu/%zu", letters[n].first, letters[n].second.second,
                     letters[n].second.first);
    }
    std::fprintf(stderr, "\n");
    std::fflush(stdout);
}

// Where a run keeps its models: a fresh folder of its own under the temporary directory (made
// by mkdtemp, as the tests' folders are, so no other process or user can have it first), removed
// at the end, so that runs side by side neither read nor empty each other's. A set that must
// start anew gets a part of its own inside it rather than emptying it: removed, the folder's name
// would be free for anyone to take before the engine makes it again.
class ModelFolder {
public:
    ModelFolder() {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        std::string pattern = (temporary / "sorvane-assist-bench-XXXXXX").string();
        if (!error && mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        } else {
            std::fprintf(stderr, "assist_bench: cannot make a folder for the models\n");
        }
    }
    ~ModelFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // A folder inside this one, not there yet: a set kept there starts as a new one.
    std::string part(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A progress callback that never stops the training.
bool keepTraining(double) {
    return true;
}

// As the window uses the engine: the learning plan is told of the load and of the corrections as
// they come, `batch` at a time while it waits, and the engine runs each round the plan begins;
// what the plan leaves in use is measured once K are settled. The columns' times are those of
// the last round's training and relearning.
void followTheWindow(const std::vector<Sample>& pool, const std::vector<Sample>& heldOut,
                     std::vector<std::size_t> ks, const sorvane::assist::TrainingBudget& budget,
                     std::size_t batch, const std::string& basePath,
                     const std::string& modelFolder) {
    std::sort(ks.begin(), ks.end());
    auto engine = sorvane::assist::makeEngine(budget, basePath);
    sorvane::LearningPlan plan;
    std::size_t settled = 0;
    sorvane::LearningRound last;
    std::size_t next = 0;
    for (LearningStep step = plan.loaded(); next < ks.size();) {
        if (step == LearningStep::Train) {
            last = sorvane::runLearningRound(*engine, plan, trainingSamples(pool, settled),
                                             modelFolder, "bench", {});
            const TrainingReport& trained = *last.trained;
            std::fprintf(stderr, "  K=%zu: %s, %.0f s CPU%s%s\n", settled,
                         trained.fineTuned ? "fine-tuned" : "from scratch", trained.cpuSeconds,
                         trained.retried ? ", two starts" : "",
                         trained.ready ? "" : ", no proposals");
            if (const auto& relearnt = last.relearnt) {
                std::fprintf(stderr, "  K=%zu: relearnt from %s, %.0f s CPU, %s\n", settled,
                             relearnt->freshStart ? "a fresh start" : "the model in use",
                             relearnt->cpuSeconds,
                             relearnt->relearnt ? "in use" : "the model before stays");
            }
            step = last.next;
            continue;
        }
        for (; next < ks.size() && ks[next] <= settled; ++next) {
            if (!last.trained || !last.trained->ready) {
                std::printf("| lower-cased, as used | %zu | no proposals |\n", ks[next]);
                continue;
            }
            printRow("lower-cased, as used", ks[next], *last.trained,
                     last.relearnt ? &*last.relearnt : nullptr, evaluate(*engine, heldOut));
        }
        if (settled == pool.size()) {
            break;
        }
        const std::size_t added = std::min(batch, pool.size() - settled);
        settled += added;
        step = plan.settled(added, settled);
    }
}

// The whole job, as the person does it on a set with lower-cased names: corrects in list
// order until proposals appear; then, after every refresh, accepts every sure sample unseen and
// corrects the kRetrainEvery the engine doubts most (the lowest label probability among the
// unsaved doubtful ones, samples it cannot advise first), flipping only the letters the shown
// label has wrong; until every sample is saved. The engine follows the learning plan as in the
// window: corrections count toward the next round, accepted samples are saved but not counted,
// and every saved sample trains with its saved label.

// Letters whose case the person flips to turn `shown` into `truth`.
std::size_t caseFlips(const std::string& shown, const std::string& truth) {
    std::size_t flips = 0;
    for (std::size_t c = 0; c < shown.size() && c < truth.size(); ++c) {
        flips += shown[c] != truth[c] ? 1 : 0;
    }
    return flips;
}

struct JobTally {
    std::size_t samples = 0, looked = 0, flipped = 0, accepted = 0, acceptedWrong = 0, wrong = 0;
    std::size_t unaided = 0;  // letters the person without suggestions flips
    void add(const JobTally& o) {
        samples += o.samples;
        looked += o.looked;
        flipped += o.flipped;
        accepted += o.accepted;
        acceptedWrong += o.acceptedWrong;
        wrong += o.wrong;
        unaided += o.unaided;
    }
};

void printTally(const std::string& what, const JobTally& t) {
    std::printf(
        "| %s | %zu | %zu (%.1f%%) | %zu | %zu (%zu wrong) | %zu (%.2f%% right) | %zu | %zu |\n",
        what.c_str(), t.samples, t.looked, percent(t.looked, t.samples), t.flipped, t.accepted,
        t.acceptedWrong, t.wrong, 100 - percent(t.wrong, t.samples), t.samples, t.unaided);
}

void finishTheSet(const std::vector<Sample>& set, const std::vector<Sample>& scoredSet,
                  const sorvane::assist::TrainingBudget& budget, const std::string& basePath,
                  const std::string& folder) {
    struct Judged {
        bool advised = false;
        bool sure = false;
        std::string proposed;
        double probability = 0;
    };
    auto engine = sorvane::assist::makeEngine(budget, basePath);
    sorvane::LearningPlan plan;
    // The run's fresh folder holds no model, so the set starts as a new one: from the base
    // network where there is one, as the window does.
    const std::string modelFolder = folder + "/finish";
    plan.modelLoaded(engine->loadModel(modelFolder, "finish").advises);
    const std::size_t n = set.size();
    std::vector<std::optional<std::string>> saved(n);
    std::vector<bool> accepted(n, false), looked(n, false);
    std::vector<std::size_t> flipped(n, 0);
    std::vector<Judged> judged(n);
    std::size_t savedCount = 0, corrected = 0;
    double trainSeconds = 0, trainCpu = 0, judgeSeconds = 0;
    std::size_t rounds = 0, unadvisable = 0;
    std::optional<std::size_t> firstProposalsAfter;  // corrections
    double firstProposalsSeconds = 0, firstProposalsCpu = 0;
    for (const Sample& sample : set) {
        unadvisable += sorvane::assist::advisable(sample.name) ? 0 : 1;
    }

    const auto trainingSet = [&] {
        std::vector<TrainingSample> samples;
        for (std::size_t i = 0; i < n; ++i) {
            // Accepted samples teach as proposals, as the window hands them to the engine.
            samples.push_back({set[i].path, set[i].name, saved[i], saved[i] && accepted[i]});
        }
        return samples;
    };
    const auto judgeUnsaved = [&] {
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            if (saved[i]) {
                continue;
            }
            const std::optional<Advice> advice =
                engine->advise(sorvane::files::readWholeFile(set[i].path), set[i].name);
            judged[i] = advice ? Judged{true, !advice->doubtful() && !advice->reading,
                                        advice->proposedLabel, advice->labelProbability}
                               : Judged{};
        }
        judgeSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return true;
    };
    const auto correct = [&](std::size_t i) {
        // The window shows the proposal where there is one, else the name.
        const std::string& shown = judged[i].advised ? judged[i].proposed : set[i].name;
        looked[i] = true;
        flipped[i] = caseFlips(shown, set[i].truth);
        saved[i] = set[i].truth;
        ++savedCount;
        ++corrected;
    };

    LearningStep step = plan.loaded();
    bool refreshed = false;
    std::vector<std::size_t> queue;  // the doubtful samples picked after the last refresh
    while (savedCount < n) {
        if (step == LearningStep::Train) {
            sorvane::LearningCallbacks callbacks;
            callbacks.judge = judgeUnsaved;
            const sorvane::LearningRound round = sorvane::runLearningRound(
                *engine, plan, trainingSet(), modelFolder, "finish", callbacks);
            for (const auto* report : {&round.trained, &round.relearnt}) {
                if (*report) {
                    trainSeconds += (*report)->seconds;
                    trainCpu += (*report)->cpuSeconds;
                }
            }
            ++rounds;
            step = round.next;
            refreshed = true;
            queue.clear();
            std::size_t sure = 0, doubtful = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (!saved[i] && judged[i].advised) {
                    (judged[i].sure ? sure : doubtful) += 1;
                }
            }
            if (sure + doubtful > 0 && !firstProposalsAfter) {
                firstProposalsAfter = corrected;
                firstProposalsSeconds = trainSeconds + judgeSeconds;
                firstProposalsCpu = trainCpu;
            }
            std::fprintf(stderr,
                         "  round %zu: %zu corrected, %zu saved; %zu sure, %zu doubtful unsaved; "
                         "training so far %.0f s (%.0f s CPU)\n",
                         rounds, corrected, savedCount, sure, doubtful, trainSeconds, trainCpu);
            if (!scoredSet.empty()) {
                // The model now in use on pictures apart from the set: does "sure" stay honest
                // as the accepted samples teach it?
                const Evaluation e = evaluate(*engine, scoredSet, "scored");
                std::fprintf(stderr,
                             "    scored apart: letters right %.2f%%, sure %.1f%%, sure right "
                             "%.2f%% (%zu of %zu)\n",
                             percent(e.lettersRight, e.letters), percent(e.sure, e.letters),
                             percent(e.sureRight, e.sure), e.sureRight, e.sure);
            }
            continue;
        }
        bool proposes = false;  // of the samples still to do
        for (std::size_t i = 0; i < n && !proposes; ++i) {
            proposes = !saved[i] && judged[i].advised;
        }
        if (!proposes) {
            // No proposals yet: the next unsaved sample in list order.
            const auto next = static_cast<std::size_t>(
                std::find(saved.begin(), saved.end(), std::nullopt) - saved.begin());
            correct(next);
            step = plan.settled(1, corrected);
            continue;
        }
        if (refreshed) {
            refreshed = false;
            std::vector<std::size_t> doubtful;
            for (std::size_t i = 0; i < n; ++i) {
                if (saved[i]) {
                    continue;
                }
                if (judged[i].advised && judged[i].sure) {
                    saved[i] = judged[i].proposed;
                    accepted[i] = true;
                    ++savedCount;  // saved, but no correction: the plan is not told
                    if (*saved[i] != set[i].truth) {
                        std::fprintf(
                            stderr, "    accepted wrong after round %zu: %s as %s (%.4f)\n", rounds,
                            set[i].truth.c_str(), saved[i]->c_str(), judged[i].probability);
                    }
                } else {
                    doubtful.push_back(i);
                }
            }
            const auto doubt = [&](std::size_t i) {
                return judged[i].advised ? judged[i].probability : -1.0;
            };
            std::stable_sort(doubtful.begin(), doubtful.end(),
                             [&](std::size_t a, std::size_t b) { return doubt(a) < doubt(b); });
            doubtful.resize(std::min(doubtful.size(), sorvane::kRetrainEvery));
            queue.assign(doubtful.rbegin(), doubtful.rend());
        }
        if (queue.empty()) {
            // Nothing picked and no round due (a refresh that left no doubtful sample, or a
            // plan that waits): the rest in list order.
            const auto next = static_cast<std::size_t>(
                std::find(saved.begin(), saved.end(), std::nullopt) - saved.begin());
            if (next == n) {
                break;
            }
            correct(next);
        } else {
            correct(queue.back());
            queue.pop_back();
        }
        step = plan.settled(1, corrected);
    }

    std::map<std::string, JobTally> families;
    for (std::size_t i = 0; i < n; ++i) {
        JobTally& t = families[set[i].family];
        ++t.samples;
        t.looked += looked[i] ? 1 : 0;
        t.flipped += flipped[i];
        t.accepted += accepted[i] ? 1 : 0;
        const bool wrong = saved[i] != set[i].truth;
        t.acceptedWrong += accepted[i] && wrong ? 1 : 0;
        t.wrong += wrong ? 1 : 0;
        t.unaided += caseFlips(set[i].name, set[i].truth);
    }
    std::printf(
        "| family | samples | looked at | letters flipped | accepted unseen | wrong labels "
        "(finished set) | without suggestions: looked at | letters flipped |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    JobTally seen, heldOut, all;
    for (const auto& [family, tally] : families) {
        const bool held = sorvane::zoo::heldOut(family);
        printTally(family + (held ? " (held out)" : ""), tally);
        (held ? heldOut : seen).add(tally);
        all.add(tally);
    }
    if (seen.samples > 0 && heldOut.samples > 0) {
        printTally("seen families", seen);
        printTally("held-out families", heldOut);
    }
    printTally("all", all);
    std::printf("\nTraining, all rounds (%zu): %.0f s wall, %.0f s CPU; judging %.0f s wall.\n",
                rounds, trainSeconds, trainCpu, judgeSeconds);
    if (firstProposalsAfter) {
        std::printf(
            "First proposals after %zu corrections, %.0f s of training and judging (%.0f s CPU "
            "training).\n",
            *firstProposalsAfter, firstProposalsSeconds, firstProposalsCpu);
    } else {
        std::printf("No proposals at any round.\n");
    }
    std::printf("Labels the engine cannot advise: %zu.\n", unadvisable);
}

}  // namespace

int main(int argc, char** argv) {
    // The base network as the tool finds it when told by the environment; else --base.
    const char* baseVariable = std::getenv(sorvane::assist::kBaseVariable);
    std::string basePath = baseVariable != nullptr ? baseVariable : "";
    if (argc >= 4 && std::string(argv[1]) == "--finish") {
        std::size_t count = 6000;
        std::string scoredTruth, scoredFolder;
        sorvane::assist::TrainingBudget budget;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string key = argv[i];
            if (key == "--count") {
                count = std::stoul(argv[i + 1]);
            } else if (key == "--seed") {
                budget.seed = std::stoull(argv[i + 1]);
            } else if (key == "--base") {
                basePath = argv[i + 1];  // empty: from random weights
            } else if (key == "--score-truth") {
                scoredTruth = argv[i + 1];
            } else if (key == "--score-folder") {
                scoredFolder = argv[i + 1];
            } else if (key == "--epochs") {
                std::sscanf(argv[i + 1], "%lf,%lf,%lf", &budget.epochsFromScratch,
                            &budget.epochsRefresh, &budget.epochsWhenNamesTeach);
            }
        }
        std::vector<Sample> set = readSet(argv[2], argv[3]);
        set.resize(std::min(set.size(), count));
        if (set.empty()) {
            std::fprintf(stderr, "assist_bench: no samples in %s\n", argv[2]);
            return 1;
        }
        const std::vector<Sample> scoredSet =
            scoredTruth.empty() ? std::vector<Sample>{} : readSet(scoredTruth, scoredFolder);
        const ModelFolder modelFolder;
        if (!modelFolder.made()) {
            return 1;
        }
        finishTheSet(set, scoredSet, budget, basePath, modelFolder.path());
        return 0;
    }
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: assist_bench TRUTH FOLDER POOL [--epochs S,R[,N]] [--seed N] "
                     "[--no-refresh] [--as-used] [--batch N] [--dump F] [--base FILE] K... "
                     "[--names-truth TRUTH2 FOLDER2]\n"
                     "       assist_bench --finish TRUTH FOLDER [--count N] [--seed N] "
                     "[--epochs S,R[,N]] [--base FILE] [--score-truth T --score-folder F]\n");
        return 2;
    }
    const std::vector<Sample> all = readSet(argv[1], argv[2]);
    const auto poolSize = static_cast<std::size_t>(std::stoul(argv[3]));
    std::vector<std::size_t> ks;
    sorvane::assist::TrainingBudget budget;
    bool refreshes = true;
    bool asUsed = false;
    std::size_t batch = 1;
    int i = 4;
    for (; i < argc && std::string(argv[i]) != "--names-truth"; ++i) {
        if (std::string(argv[i]) == "--seed" && i + 1 < argc) {
            budget.seed = std::stoull(argv[++i]);  // training varies with the seed: try several
            continue;
        }
        if (std::string(argv[i]) == "--dump" && i + 1 < argc) {
            letterDump = std::fopen(argv[++i], "w");
            continue;
        }
        if (std::string(argv[i]) == "--as-used") {
            asUsed = true;
            continue;
        }
        if (std::string(argv[i]) == "--batch" && i + 1 < argc) {
            batch = std::max<std::size_t>(std::stoul(argv[++i]), 1);  // corrections at a time
            continue;
        }
        if (std::string(argv[i]) == "--base" && i + 1 < argc) {
            basePath = argv[++i];  // empty: from random weights
            continue;
        }
        if (std::string(argv[i]) == "--no-refresh") {
            refreshes = false;  // to try changes faster
            continue;
        }
        if (std::string(argv[i]) == "--epochs" && i + 1 < argc) {
            // epochs from scratch, of a refresh and from scratch where names teach case: to try
            // other budgets
            std::sscanf(argv[++i], "%lf,%lf,%lf", &budget.epochsFromScratch, &budget.epochsRefresh,
                        &budget.epochsWhenNamesTeach);
            continue;
        }
        ks.push_back(static_cast<std::size_t>(std::stoul(argv[i])));
    }
    const std::vector<Sample> pool(all.begin(),
                                   all.begin() + static_cast<std::ptrdiff_t>(poolSize));
    const std::vector<Sample> heldOut(all.begin() + static_cast<std::ptrdiff_t>(poolSize),
                                      all.end());
    const ModelFolder modelFolder;
    if (!modelFolder.made()) {
        return 1;
    }
    std::printf(
        "| names | K | letters right | labels right | letters sure | sure right | review for 95%% "
        "| for 99%% | first proposals | refresh (+50) | scoring |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    if (asUsed) {
        followTheWindow(pool, heldOut, ks, budget, batch, basePath, modelFolder.path());
        ks.clear();
    }
    for (std::size_t run = 0; run < ks.size(); ++run) {
        const std::size_t k = ks[run];
        // Each K starts as a new set, in a part of its own: a K given twice is measured twice.
        const std::string setFolder =
            modelFolder.part("set" + std::to_string(run) + "-k" + std::to_string(k));
        if (k == 0 && !basePath.empty()) {
            // A set loaded with no corrections: the base network is in use, and nothing sure.
            auto engine = sorvane::assist::makeEngine(budget, basePath);
            if (!engine->loadModel(setFolder, "bench").advises) {
                std::printf("| lower-cased | 0 | the base network does not advise |\n");
                continue;
            }
            printRow("lower-cased, base only", 0, TrainingReport{}, nullptr,
                     evaluate(*engine, heldOut));
            continue;
        }
        if (k == 0) {
            // Lower-cased names and no corrections: the engine knows it has nothing to teach.
            std::printf(
                "| lower-cased | 0 | no proposals: the names teach no case and nothing is settled "
                "|\n");
            continue;
        }
        // A set loaded with K corrections: the plan's first round, whose judging scores the
        // held-out samples with each model it puts in use.
        auto engine = sorvane::assist::makeEngine(budget, basePath);
        std::vector<Evaluation> judged;
        sorvane::LearningCallbacks callbacks;
        callbacks.judge = [&] {
            judged.push_back(evaluate(*engine, heldOut));
            return true;
        };
        sorvane::LearningPlan plan;
        plan.loaded();
        const sorvane::LearningRound round = sorvane::runLearningRound(
            *engine, plan, trainingSamples(pool, k), setFolder, "bench", callbacks);
        const TrainingReport& first = *round.trained;
        const std::size_t refreshedWith = k + sorvane::kRetrainEvery;
        const bool refreshed = refreshes && k > 0 && refreshedWith <= pool.size();
        if (first.retried) {
            std::fprintf(stderr, "  K=%zu: the first start learnt no case; trained again\n", k);
        }
        if (first.ready) {
            // Then the refresh the plan runs after the next corrections, for its cost: it
            // fine-tunes whichever model the round left in use.
            TrainingReport refresh;
            if (refreshed) {
                refresh = engine->train(trainingSamples(pool, refreshedWith), setFolder, "bench",
                                        keepTraining);
            }
            printRow("lower-cased", k, first, refreshed ? &refresh : nullptr, judged.front());
            if (judged.size() > 1) {
                printRow("lower-cased, relearnt", k, *round.relearnt, nullptr, judged.back());
            } else if (round.relearnt) {
                std::printf(
                    "| lower-cased, relearnt | %zu | the first model read the held-out "
                    "corrections better and stays |\n",
                    k);
            }
        } else {
            std::printf(
                "| lower-cased | %zu | no proposals: %s read the held-out corrections no better "
                "than a guess (%.0f s, %.0f s CPU) |\n",
                k, first.retried ? "both starts" : "the model", first.seconds, first.cpuSeconds);
        }
    }
    if (i + 2 < argc) {
        const std::vector<Sample> named = readSet(argv[i + 1], argv[i + 2]);
        const std::vector<Sample> namedPool(named.begin(),
                                            named.begin() + static_cast<std::ptrdiff_t>(poolSize));
        const std::vector<Sample> namedHeldOut(
            named.begin() + static_cast<std::ptrdiff_t>(poolSize), named.end());
        auto engine = sorvane::assist::makeEngine(budget);
        const TrainingReport first = engine->train(
            trainingSamples(namedPool, 0), modelFolder.part("named"), "bench-named", keepTraining);
        // The held-out pictures measure the network; the pool's own pictures, trained on with
        // their names, are the ones the window proposes for.
        const Evaluation e = evaluate(*engine, namedHeldOut);
        printRow("95% right", 0, first, nullptr, e);
        const Evaluation p = evaluate(*engine, namedPool, "pool");
        printRow("95% right, pool", 0, first, nullptr, p);
        for (const auto& [what, r] : {std::pair{"held-out", &e}, std::pair{"pool", &p}}) {
            std::printf(
                "\nNames 95%% right, K = 0, %s: %zu of %zu names wrong.\n"
                "Flagged as changed, doubtful or read otherwise: %zu; %.1f%% of the wrong names, "
                "%.1f%% of the flags real.\n"
                "Changed by the proposal: %zu; %.1f%% of the wrong names, %.1f%% of the changes "
                "real.\n",
                what, r->wrongNames, r->labels, r->flagged,
                percent(r->flaggedWrongNames, r->wrongNames),
                percent(r->flaggedWrongNames, r->flagged), r->changed,
                percent(r->changedWrongNames, r->wrongNames),
                percent(r->changedWrongNames, r->changed));
        }
    }
    return 0;
}
