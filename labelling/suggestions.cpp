#include "labelling/suggestions.h"

#include <algorithm>
#include <filesystem>

#include "output/digest.h"
#include "platform/characters.h"
#include "platform/files.h"

namespace sorvane {
namespace {

// How often the worker hands the learning progress and new verdicts to the window.
constexpr auto kHandOverEvery = std::chrono::milliseconds(100);

SampleAdvice judged(const assist::Advice& advice) {
    SampleAdvice result;
    result.verdict = advice.doubtful() || advice.reading ? Verdict::Doubtful : Verdict::Sure;
    result.proposedLabel = advice.proposedLabel;
    result.probability = advice.labelProbability;
    return result;
}

}  // namespace

std::string setIdentity(const std::string& folder) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(folder, error);
    return error ? folder : canonical.string();
}

SampleAdvice adviseSample(const assist::Advisor& advisor, const std::string& path,
                          const std::string& nameLabel, const OutputIndex& outputs) {
    const files::ReadResult read = files::readFile(path);
    if (!read.ok()) {
        return {};
    }
    if (!outputs.namesOf(md5Hex(read.bytes)).empty()) {
        return {Verdict::Saved, {}, 0.0};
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
    return saveCorrectedSample(outputFolder, label, read.bytes, digest, outputs);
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
        sample.settledLabel = outputs.savedLabel(md5Hex(read.bytes), sample.nameLabel);
        training.push_back(std::move(sample));
    }
    return training;
}

void Suggestions::setAdvisor(assist::Advisor* advisor) {
    stop();
    advisor_ = advisor;
    folder_.clear();
    modelLoaded_ = false;
    ready_ = false;
    lastLearning_ = {};
    advice_.clear();
}

void Suggestions::setLoaded(const SampleSet& samples, const OutputIndex& outputs,
                            const std::string& folder, const std::string& modelFolder,
                            WindowOperations& ops) {
    if (!advisor_) {
        return;
    }
    stop();
    const std::string identity = setIdentity(folder);
    const bool sameSet = identity == folder_;
    folder_ = identity;
    modelFolder_ = modelFolder;
    if (!sameSet) {
        modelLoaded_ = false;
        ready_ = false;
        lastLearning_ = {};
    }
    start(samples, outputs, ops);
}

void Suggestions::settled(std::int64_t number, const SampleSet& samples, const OutputIndex& outputs,
                          WindowOperations& ops) {
    // A sample saved again, in another case, changes what the engine learns but not how much.
    const bool again = number >= 1 && static_cast<std::size_t>(number) <= advice_.size() &&
                       advice_[static_cast<std::size_t>(number - 1)].verdict == Verdict::Saved;
    markSaved(number);
    if (!advisor_ || again) {
        return;
    }
    ++settledSinceTraining_;
    // An engine that learnt with too few corrections to advise learns as soon as it has enough,
    // not only after the next fifty.
    const bool firstEnough = !ready_ && lastLearning_.ended &&
                             lastLearning_.settled < assist::kMinimumSettled &&
                             savedCount() >= assist::kMinimumSettled;
    if (learning_ || (settledSinceTraining_ < kRetrainEvery && !firstEnough)) {
        return;
    }
    start(samples, outputs, ops);
}

void Suggestions::stop() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    learning_ = false;
    judging_ = false;
}

void Suggestions::start(const SampleSet& samples, const OutputIndex& outputs,
                        WindowOperations& ops) {
    stop();
    const std::uint64_t generation = ++generation_;
    learning_ = true;
    judging_ = true;
    percent_ = 0;
    settledSinceTraining_ = 0;
    advice_.assign(std::min(static_cast<std::size_t>(samples.size()), kMaxAdvisedSamples), {});

    // The worker gets copies: the window's thread may save (and so change the index) meanwhile.
    struct Job {
        SampleSet samples;
        OutputIndex outputs;
        std::string folder;
        std::string modelFolder;
        bool loadModel;
    };
    auto job = std::make_shared<Job>();
    std::string folder;
    for (std::size_t index = 0; index < advice_.size(); ++index) {
        const std::string path = samples.path(index);
        const std::string_view name = samples.name(index);
        const std::string_view base = std::string_view(path).substr(0, path.size() - name.size());
        if (index == 0 || base != folder) {
            folder = base;
            job->samples.beginFolder(folder);
        }
        job->samples.add(name);
    }
    job->outputs = outputs;
    job->folder = folder_;
    job->modelFolder = modelFolder_;
    job->loadModel = !modelLoaded_;

    worker_ = std::jthread([this, &ops, generation, job](std::stop_token stop) {
        // Results go to the window's thread, and only while this start is the latest.
        const auto handOver = [this, &ops, generation](std::function<void(Suggestions&)> apply) {
            ops.post([this, &ops, generation, apply = std::move(apply)] {
                if (generation == generation_) {
                    apply(*this);
                    ops.sessionChanged();
                }
            });
        };
        if (job->loadModel && advisor_->loadModel(job->modelFolder, job->folder)) {
            handOver([](Suggestions& s) {
                s.ready_ = true;
                s.modelLoaded_ = true;
            });
        }
        const auto keepGoing = [&stop] { return !stop.stop_requested(); };
        const auto training =
            trainingSamples(job->samples, job->outputs, kMaxAdvisedSamples, keepGoing);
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
        // Every sample judged with the model in use, handed over in batches.
        const auto judgeAll = [&] {
            std::vector<std::pair<std::size_t, SampleAdvice>> batch;
            const auto flush = [&] {
                handOver([done = std::move(batch)](Suggestions& s) {
                    for (const auto& [index, advice] : done) {
                        if (index < s.advice_.size() &&
                            s.advice_[index].verdict != Verdict::Saved) {
                            s.advice_[index] = advice;
                        }
                    }
                });
                batch.clear();
                lastShown = std::chrono::steady_clock::now();
            };
            const auto count = static_cast<std::size_t>(job->samples.size());
            for (std::size_t index = 0; index < count && !stop.stop_requested(); ++index) {
                batch.emplace_back(
                    index, adviseSample(*advisor_, job->samples.path(index),
                                        labelFromName(job->samples.name(index)), job->outputs));
                if (std::chrono::steady_clock::now() - lastShown >= kHandOverEvery) {
                    flush();
                }
            }
            if (!stop.stop_requested()) {
                flush();
            }
        };

        const assist::TrainingReport report =
            advisor_->train(training, job->modelFolder, job->folder, showProgress);
        if (stop.stop_requested()) {
            return;
        }
        handOver([report](Suggestions& s) {
            s.learning_ = false;
            // A run that made no model leaves the one in use; else the new one decides.
            if (report.error.empty() || report.ready) {
                s.ready_ = report.ready;
            }
            s.modelLoaded_ = s.modelLoaded_ || report.ready;
            s.lastLearning_ = {true, report.settled, report.error};
        });
        judgeAll();
        // The proposals just shown, mostly right, then teach a fresh network every picture's
        // case; the user goes on with the proposals meanwhile.
        if (report.relearnWorthwhile && !stop.stop_requested()) {
            handOver([](Suggestions& s) {
                s.learning_ = true;
                s.percent_ = 0;
            });
            const assist::TrainingReport relearnt =
                advisor_->relearn(training, job->modelFolder, job->folder, showProgress);
            if (stop.stop_requested()) {
                return;
            }
            handOver([error = relearnt.error](Suggestions& s) {
                s.learning_ = false;
                s.lastLearning_.problem = error;  // the proposals shown stay in use
            });
            if (relearnt.changedModel()) {
                judgeAll();
            }
        }
        if (!stop.stop_requested()) {
            handOver([](Suggestions& s) { s.judging_ = false; });
        }
    });
}

std::optional<int> Suggestions::learningPercent() const {
    return learning_ ? std::optional<int>(percent_) : std::nullopt;
}

std::size_t Suggestions::savedCount() const {
    return static_cast<std::size_t>(
        std::count_if(advice_.begin(), advice_.end(),
                      [](const SampleAdvice& a) { return a.verdict == Verdict::Saved; }));
}

std::optional<std::size_t> Suggestions::savedToGo() const {
    if (ready_ || busy() || !lastLearning_.ended || !lastLearning_.problem.empty()) {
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

void Suggestions::markSaved(std::int64_t number) {
    if (number >= 1 && static_cast<std::size_t>(number) <= advice_.size()) {
        advice_[static_cast<std::size_t>(number - 1)] = {Verdict::Saved, {}, 0.0};
    }
}

std::optional<std::int64_t> Suggestions::nextDoubtful(std::int64_t number) const {
    for (auto index = static_cast<std::size_t>(std::max<std::int64_t>(number, 0));
         index < advice_.size(); ++index) {
        if (advice_[index].verdict == Verdict::Doubtful) {
            return static_cast<std::int64_t>(index) + 1;
        }
    }
    return std::nullopt;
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

}  // namespace sorvane
