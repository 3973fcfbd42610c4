#include "labelling/suggestions.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "output/digest.h"
#include "platform/characters.h"
#include "platform/files.h"

namespace sorvane {
namespace {

// How often the worker hands the learning progress and new verdicts to the window.
constexpr auto kHandOverEvery = std::chrono::milliseconds(100);

// In a set's model folder while a spot check has withdrawn "sure" from the model kept there, so
// that a restart does not bring its sure verdicts back; removed when a newer model is in use.
constexpr const char* kSureWithdrawnFile = "/sure-withdrawn";

SampleAdvice judged(const assist::Advice& advice) {
    SampleAdvice result;
    result.verdict = advice.doubtful() || advice.reading ? Verdict::Doubtful : Verdict::Sure;
    result.proposedLabel = advice.proposedLabel;
    result.probability = advice.labelProbability;
    return result;
}

// The part of the list the engine advises, copied: the window's thread may load another list
// meanwhile.
SampleSet advisedPart(const SampleSet& samples) {
    SampleSet part;
    const auto count = std::min(static_cast<std::size_t>(samples.size()), kMaxAdvisedSamples);
    std::string folder;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string path = samples.path(index);
        const std::string_view name = samples.name(index);
        const std::string_view base = std::string_view(path).substr(0, path.size() - name.size());
        if (index == 0 || base != folder) {
            folder = base;
            part.beginFolder(folder);
        }
        part.add(name);
    }
    return part;
}

// A set's model folder is named by this many hex digits of the identity's digest.
constexpr std::size_t kModelFolderDigits = 16;

bool isSetModelFolder(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    const std::string name = entry.path().filename().string();
    return entry.is_directory(error) && name.size() == kModelFolderDigits &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Moves the single model of older versions (the files directly in `modelsFolder`, all but
// temporaries) into the set's folder, each file renamed whole.
void adoptSingleModel(const std::string& modelsFolder, const std::string& setFolder) {
    if (files::makeDirectories(setFolder) != 0) {
        return;  // it stays where it is, and is still in use
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(modelsFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && !files::temporaryOwner(name)) {
            std::filesystem::rename(entry.path(), setFolder + "/" + name, error);
        }
    }
}

bool hasFiles(const std::string& folder) {
    std::error_code error;
    return !std::filesystem::is_empty(folder, error) && !error;
}

}  // namespace

std::string setModelFolder(const std::string& modelsFolder, const std::string& identity) {
    const std::string digest =
        md5Hex(std::span(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size()));
    return modelsFolder + "/" + digest.substr(0, kModelFolderDigits);
}

assist::ModelLoad loadSetModel(assist::Advisor& advisor, const std::string& modelsFolder,
                               const std::string& identity) {
    const std::string folder = setModelFolder(modelsFolder, identity);
    assist::ModelLoad load = advisor.loadModel(folder, identity);
    if ((!load.advises || load.fromBase) && load.problem == assist::ModelFileProblem::none &&
        !hasFiles(folder)) {
        if (assist::ModelLoad single = advisor.loadModel(modelsFolder, identity); single.advises) {
            adoptSingleModel(modelsFolder, folder);
            load = single;
        } else if (single.problem != assist::ModelFileProblem::none) {
            load.problem = single.problem;
            load.setAsideAs = single.setAsideAs;
        }
    }
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now(),
                                         error);
    }
    keepRecentModels(modelsFolder, folder, kKeptModels);
    return load;
}

void keepRecentModels(const std::string& modelsFolder, const std::string& inUse, std::size_t keep) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, fs::path>> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(modelsFolder, error)) {
        if (isSetModelFolder(entry)) {
            folders.emplace_back(entry.last_write_time(error), entry.path());
        }
    }
    if (folders.size() <= keep) {
        return;
    }
    std::sort(folders.begin(), folders.end(), std::greater<>());  // the most recent first
    const fs::path used(inUse);
    const bool usedListed = std::any_of(folders.begin(), folders.end(),
                                        [&](const auto& f) { return f.second == used; });
    std::size_t room = usedListed && keep > 0 ? keep - 1 : keep;
    for (const auto& [time, folder] : folders) {
        if (folder == used) {
            continue;
        }
        if (room > 0) {
            --room;
            continue;
        }
        fs::remove_all(folder, error);
    }
}

std::string setIdentity(const std::string& folder) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(folder, error);
    return error ? folder : canonical.string();
}

std::optional<std::int64_t> mostDoubtful(const std::vector<SampleAdvice>& advice,
                                         std::int64_t except) {
    std::optional<std::size_t> found;
    for (std::size_t index = 0; index < advice.size(); ++index) {
        if (advice[index].verdict == Verdict::Doubtful &&
            static_cast<std::int64_t>(index) + 1 != except &&
            (!found || advice[index].probability < advice[*found].probability)) {
            found = index;
        }
    }
    return found ? std::optional<std::int64_t>(static_cast<std::int64_t>(*found) + 1)
                 : std::nullopt;
}

SampleAdvice adviseSample(const assist::Advisor& advisor, const std::string& path,
                          const std::string& nameLabel, const OutputIndex& outputs) {
    const files::ReadResult read = files::readFile(path);
    if (!read.ok()) {
        return {};
    }
    if (const std::string digest = md5Hex(read.bytes); !outputs.namesOf(digest).empty()) {
        return {Verdict::Saved, {}, 0.0, outputs.acceptedUnseen(digest)};
    }
    const auto advice = advisor.advise(read.bytes, nameLabel);
    return advice ? judged(*advice) : SampleAdvice{Verdict::NoAdvice, {}, 0.0};
}

SaveOutcome acceptProposal(const std::string& path, const std::string& label,
                           const std::string& outputFolder, OutputIndex& outputs) {
    const files::ReadResult read = files::readFile(path);
    if (!read.ok()) {
        return {problemOfError(read.error), read.error};
    }
    const std::string digest = md5Hex(read.bytes);
    if (!outputs.namesOf(digest).empty()) {
        return {};
    }
    if (digest.empty()) {
        return {SaveProblem::NoDigest, 0};
    }
    // The record first: a kill before the output is written leaves a digest without an output,
    // which nothing reads; the other order could leave an accepted output that looks like the
    // person's.
    if (const int error = outputs.accepted().add({digest}); error != 0) {
        return {problemOfError(error), error};
    }
    return saveCorrectedSample(outputFolder, label, read.bytes, digest, outputs);
}

std::vector<SaveOutcome> acceptProposals(const std::vector<ProposalToAccept>& proposals,
                                         const std::string& outputFolder, OutputIndex& outputs,
                                         const std::function<bool(std::size_t)>& keepGoing) {
    // Recorded a run at a time: one write of the record for each proposal would rewrite it whole
    // thousands of times.
    constexpr std::size_t kRecordedTogether = 256;
    std::vector<SaveOutcome> outcomes;
    outcomes.reserve(proposals.size());
    for (std::size_t from = 0; from < proposals.size(); from += kRecordedTogether) {
        const std::size_t to = std::min(proposals.size(), from + kRecordedTogether);
        std::vector<std::string> digests;
        for (std::size_t i = from; i < to; ++i) {
            const files::ReadResult read = files::readFile(proposals[i].path);
            if (std::string digest = read.ok() ? md5Hex(read.bytes) : std::string();
                !digest.empty() && outputs.namesOf(digest).empty()) {
                digests.push_back(std::move(digest));
            }
        }
        // Where this fails, each proposal tries on its own and says why.
        outputs.accepted().add(digests);
        for (std::size_t i = from; i < to; ++i) {
            if (!keepGoing(i)) {
                return outcomes;
            }
            outcomes.push_back(
                acceptProposal(proposals[i].path, proposals[i].label, outputFolder, outputs));
        }
    }
    return outcomes;
}

std::vector<assist::TrainingSample> trainingSamples(const SampleSet& samples,
                                                    const OutputIndex& outputs, std::size_t limit,
                                                    const std::function<bool()>& keepGoing) {
    std::vector<assist::TrainingSample> training;
    const auto count = std::min(static_cast<std::size_t>(samples.size()), limit);
    training.reserve(count);
    for (std::size_t index = 0; index < count && keepGoing(); ++index) {
        assist::TrainingSample sample;
        sample.path = samples.path(index);
        sample.nameLabel = labelFromName(samples.name(index));
        const files::ReadResult read = files::readFile(sample.path);
        if (!read.ok()) {
            continue;
        }
        const std::string digest = md5Hex(read.bytes);
        sample.settledLabel = outputs.savedLabel(digest, sample.nameLabel);
        sample.accepted = sample.settledLabel && outputs.accepted().contains(digest);
        training.push_back(std::move(sample));
    }
    return training;
}

// A list as the engine advises it, and the version that tells it from the lists before.
struct Suggestions::Listing {
    std::uint64_t version = 0;
    SampleSet samples;
    OutputIndex outputs;
};

// The list the worker judges next, replaced by the window's thread.
struct Suggestions::Latest {
    std::shared_ptr<const Listing> get() {
        const std::lock_guard lock(mutex);
        return listing;
    }
    void set(std::shared_ptr<const Listing> next) {
        const std::lock_guard lock(mutex);
        version = next->version;
        listing = std::move(next);
    }

    std::mutex mutex;
    std::shared_ptr<const Listing> listing;  // guarded by mutex
    std::atomic<std::uint64_t> version = 0;  // of `listing`, read without the lock
};

Suggestions::Suggestions(assist::Advisor* advisor)
    : advisor_(advisor), latest_(std::make_shared<Latest>()) {}

Suggestions::~Suggestions() {
    stop();
}

void Suggestions::setAdvisor(assist::Advisor* advisor) {
    stop();
    advisor_ = advisor;
    folder_.clear();
    modelLoaded_ = false;
    ready_ = false;
    lastLearning_ = {};
    modelRefusal_ = {};
    advice_.clear();
    withdrawnModel_.reset();
    spotChecks_ = {};
    listing_.reset();
    samples_ = nullptr;
    outputs_ = nullptr;
    plan_ = {};
}

void Suggestions::loadBegins(const std::string& folder) {
    if (setIdentity(folder) != folder_) {
        stop();
    }
}

void Suggestions::setLoaded(const SampleSet& samples, const OutputIndex& outputs,
                            const std::string& folder, const std::string& modelsFolder,
                            WindowOperations& ops) {
    if (!advisor_) {
        return;
    }
    const std::string identity = setIdentity(folder);
    if (identity != folder_ || modelsFolder != modelsFolder_) {
        stop();
        folder_ = identity;
        modelsFolder_ = modelsFolder;
        modelFolder_ = setModelFolder(modelsFolder, identity);
        modelLoaded_ = false;
        ready_ = false;
        lastLearning_ = {};
        modelRefusal_ = {};
        advice_.clear();
        withdrawnModel_.reset();
        spotChecks_ = {};
        listing_.reset();
        plan_ = {};
    }
    samples_ = &samples;
    outputs_ = &outputs;
    publish(samples, outputs, false);
    // A round of the same set that still runs judges the new list when it gets there.
    if (plan_.loaded() == LearningStep::Train) {
        start(ops, true);
    }
}

void Suggestions::settled(std::int64_t number, const SampleSet& samples, const OutputIndex& outputs,
                          WindowOperations& ops) {
    // A sample saved again, in another case, changes what the engine learns but not how much.
    // One accepted unseen becomes the user's, and counts as new.
    const bool again = number >= 1 && static_cast<std::size_t>(number) <= advice_.size() &&
                       advice_[static_cast<std::size_t>(number - 1)].verdict == Verdict::Saved &&
                       !advice_[static_cast<std::size_t>(number - 1)].accepted;
    markSaved(number);
    if (!advisor_ || again) {
        return;
    }
    samples_ = &samples;
    outputs_ = &outputs;
    follow(plan_.settled(1, savedCount()), ops);
}

void Suggestions::stop() {
    work_.stop();
    plan_.stopped();
    judging_ = false;
}

void Suggestions::follow(LearningStep step, WindowOperations& ops) {
    if (step == LearningStep::Relearn) {
        percent_ = 0;  // the worker relearns now
    }
    if (step == LearningStep::Train && samples_ && outputs_) {
        publish(*samples_, *outputs_, true);  // with the outputs saved since
        start(ops, true);
    }
}

void Suggestions::publish(const SampleSet& samples, const OutputIndex& outputs, bool sameList) {
    auto next = std::make_shared<Listing>();
    next->version = latest_->version + 1;
    next->samples = advisedPart(samples);
    next->outputs = outputs;
    const auto count = static_cast<std::size_t>(next->samples.size());
    if (!sameList) {
        // The verdicts follow their samples into the new list, where the list changed.
        std::vector<SampleAdvice> advice(count);
        if (listing_) {
            std::unordered_map<std::string, std::size_t> before;
            for (std::size_t index = 0; index < advice_.size(); ++index) {
                before.emplace(listing_->samples.path(index), index);
            }
            for (std::size_t index = 0; index < count; ++index) {
                if (const auto found = before.find(next->samples.path(index));
                    found != before.end()) {
                    advice[index] = std::move(advice_[found->second]);
                }
            }
        }
        advice_ = std::move(advice);
    }
    advice_.resize(count);
    listing_ = next;
    latest_->set(std::move(next));
}

void Suggestions::start(WindowOperations& ops, bool train) {
    judging_ = true;
    percent_ = 0;
    struct Job {
        std::string folder;
        std::string modelsFolder;
        std::string modelFolder;
        bool loadModel;
    };
    auto job =
        std::make_shared<const Job>(Job{folder_, modelsFolder_, modelFolder_, !modelLoaded_});

    work_.start(
        [&ops](std::function<void()> task) { ops.post(std::move(task)); },
        [this, &ops, job, train, planned = plan_, latest = latest_](
            std::stop_token stop, const BackgroundWork::Post& post) {
            // Results go to the window's thread, and apply only while this work is current.
            const auto handOver = [this, &ops, &post](std::function<void(Suggestions&)> apply) {
                post([this, &ops, apply = std::move(apply)] {
                    apply(*this);
                    ops.sessionChanged();
                });
            };
            auto lastShown = std::chrono::steady_clock::now();
            const auto showProgress = [&](double fraction) {
                if (const auto now = std::chrono::steady_clock::now();
                    now - lastShown >= kHandOverEvery) {
                    lastShown = now;
                    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
                    handOver([percent](Suggestions& s) { s.percent_ = percent; });
                }
                return !stop.stop_requested();
            };
            // Every sample of the latest list judged with the model in use, handed over in
            // batches; a list that replaces it meanwhile is judged from its start. Returns the
            // version judged, 0 when stopped.
            const auto judgeLatest = [&]() -> std::uint64_t {
                while (!stop.stop_requested()) {
                    const auto listing = latest->get();
                    std::vector<std::pair<std::size_t, SampleAdvice>> batch;
                    const auto flush = [&] {
                        handOver(
                            [version = listing->version, done = std::move(batch)](Suggestions& s) {
                                if (!s.listing_ || s.listing_->version != version) {
                                    return;  // of a list that has gone
                                }
                                for (const auto& [index, advice] : done) {
                                    if (index < s.advice_.size() &&
                                        s.advice_[index].verdict != Verdict::Saved) {
                                        s.advice_[index] = advice;
                                        if (s.sureWithdrawn() && advice.verdict == Verdict::Sure) {
                                            s.advice_[index].verdict = Verdict::Doubtful;
                                        }
                                    }
                                }
                            });
                        batch.clear();
                        lastShown = std::chrono::steady_clock::now();
                    };
                    const auto count = static_cast<std::size_t>(listing->samples.size());
                    std::size_t index = 0;
                    for (; index < count && !stop.stop_requested() &&
                           latest->version == listing->version;
                         ++index) {
                        batch.emplace_back(index,
                                           adviseSample(*advisor_, listing->samples.path(index),
                                                        labelFromName(listing->samples.name(index)),
                                                        listing->outputs));
                        if (std::chrono::steady_clock::now() - lastShown >= kHandOverEvery) {
                            flush();
                        }
                    }
                    if (index == count && !stop.stop_requested()) {
                        flush();
                        return listing->version;
                    }
                }
                return 0;
            };
            const auto judgedAll = [&](std::uint64_t version) {
                handOver([&ops, version](Suggestions& s) {
                    s.judging_ = false;
                    if (s.listing_ && s.listing_->version != version) {
                        s.start(ops, false);  // a list came in after the last judging began
                    }
                });
            };

            if (!train) {
                if (const std::uint64_t version = judgeLatest(); version != 0) {
                    judgedAll(version);
                }
                return;
            }
            if (job->loadModel) {
                const assist::ModelLoad load =
                    loadSetModel(*advisor_, job->modelsFolder, job->folder);
                if (load.problem != assist::ModelFileProblem::none) {
                    handOver([refusal = ModelRefusal{load.problem, load.setAsideAs}](
                                 Suggestions& s) { s.modelRefusal_ = refusal; });
                }
                if (load.advises) {
                    const bool withdrawn = files::pathExists(job->modelFolder + kSureWithdrawnFile);
                    handOver([withdrawn](Suggestions& s) {
                        ++s.model_;
                        if (withdrawn) {
                            s.withdrawnModel_ = s.model_;
                        }
                        s.ready_ = true;
                        s.modelLoaded_ = true;
                        s.plan_.modelLoaded(true);
                    });
                    // The model kept for the set, or the base network, proposes at once; the
                    // training that refreshes it follows.
                    if (judgeLatest() == 0) {
                        return;
                    }
                }
            }
            const auto keepGoing = [&stop] { return !stop.stop_requested(); };
            const auto listing = latest->get();
            const auto training =
                trainingSamples(listing->samples, listing->outputs, kMaxAdvisedSamples, keepGoing);
            std::uint64_t judged = 0;
            LearningCallbacks callbacks;
            callbacks.progress = [&](LearningStep, double fraction) {
                return showProgress(fraction);
            };
            callbacks.keepGoing = keepGoing;
            // The proposals of each model are shown as soon as it is in use; the user goes on
            // with them while a relearning runs.
            callbacks.judge = [&] {
                judged = judgeLatest();
                return judged != 0;
            };
            callbacks.ended = [&](LearningStep step, const assist::TrainingReport* report) {
                if (report &&
                    (step == LearningStep::Train ? report->ready : report->changedModel())) {
                    files::deleteFile(job->modelFolder + kSureWithdrawnFile);  // a newer model
                }
                if (step == LearningStep::Train) {
                    handOver([report = *report](Suggestions& s) {
                        // A run that made no model leaves the one in use; else the new one
                        // decides.
                        if (!report.failure || report.ready) {
                            s.ready_ = report.ready;
                        }
                        s.model_ += report.ready;  // a newer model is in use
                        s.modelLoaded_ = s.modelLoaded_ || report.ready;
                        s.lastLearning_ = {true, report.settled, report.failure};
                        if (report.modelFileProblem != assist::ModelFileProblem::none) {
                            s.modelRefusal_ = {report.modelFileProblem, report.modelFileSetAsideAs};
                        }
                        s.plan_.trainingEnded(report);
                    });
                } else if (step == LearningStep::Judge) {
                    handOver([&ops](Suggestions& s) { s.follow(s.plan_.judged(), ops); });
                } else {
                    handOver([&ops, report = *report](Suggestions& s) {
                        // The proposals shown stay in use.
                        s.lastLearning_.problem = report.failure;
                        s.model_ += report.changedModel();
                        s.follow(s.plan_.relearningEnded(report), ops);
                    });
                }
            };
            LearningPlan plan = planned;
            if (runLearningRound(*advisor_, plan, training, job->modelFolder, job->folder,
                                 callbacks)
                    .finished &&
                judged != 0) {
                judgedAll(judged);
            }
        });
}

std::optional<int> Suggestions::learningPercent() const {
    return plan_.learning() ? std::optional<int>(percent_) : std::nullopt;
}

std::size_t Suggestions::savedCount() const {
    return static_cast<std::size_t>(
        std::count_if(advice_.begin(), advice_.end(), [](const SampleAdvice& a) {
            return a.verdict == Verdict::Saved && !a.accepted;  // the user's only
        }));
}

std::optional<std::size_t> Suggestions::savedToGo() const {
    if (ready_ || busy() || !lastLearning_.ended || lastLearning_.problem) {
        return std::nullopt;
    }
    const std::size_t saved = savedCount();
    return saved < assist::kMinimumSettled ? assist::kMinimumSettled - saved : 0;
}

std::int64_t Suggestions::doubtfulRemaining() const {
    return std::count_if(advice_.begin(), advice_.end(),
                         [](const SampleAdvice& a) { return a.verdict == Verdict::Doubtful; });
}

std::int64_t Suggestions::sureRemaining() const {
    return std::count_if(advice_.begin(), advice_.end(),
                         [](const SampleAdvice& a) { return a.verdict == Verdict::Sure; });
}

const SampleAdvice& Suggestions::of(std::int64_t number) const {
    static const SampleAdvice kUnknown;
    return number >= 1 && static_cast<std::size_t>(number) <= advice_.size()
               ? advice_[static_cast<std::size_t>(number - 1)]
               : kUnknown;
}

void Suggestions::markSaved(std::int64_t number, bool accepted) {
    if (number >= 1 && static_cast<std::size_t>(number) <= advice_.size()) {
        advice_[static_cast<std::size_t>(number - 1)] = {Verdict::Saved, {}, 0.0, accepted};
    }
}

std::optional<std::int64_t> Suggestions::mostDoubtful(std::int64_t except) const {
    return sorvane::mostDoubtful(advice_, except);
}

std::vector<std::int64_t> Suggestions::sureUnsaved() const {
    std::vector<std::int64_t> numbers;
    for (std::size_t index = 0; index < advice_.size(); ++index) {
        if (advice_[index].verdict == Verdict::Sure) {
            numbers.push_back(static_cast<std::int64_t>(index) + 1);
        }
    }
    return numbers;
}

void Suggestions::spotChecked(bool confirmed) {
    ++(confirmed ? spotChecks_.confirmed : spotChecks_.wrong);
    if (confirmed || sureWithdrawn()) {
        return;
    }
    // The person's corrections did not vouch for these: nothing of this model is accepted unseen,
    // after a restart either. Should the mark not be written, the withdrawal holds till the close.
    withdrawnModel_ = model_;
    if (!modelFolder_.empty()) {
        files::writeWholeFile(modelFolder_ + kSureWithdrawnFile, std::string("spot check\n"));
    }
    for (SampleAdvice& advice : advice_) {
        if (advice.verdict == Verdict::Sure) {
            advice.verdict = Verdict::Doubtful;
        }
    }
}

}  // namespace sorvane
