#include "assist/engine.h"

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "assist/calibration.h"
#include "assist/data_set.h"
#include "assist/model_file.h"
#include "assist/network.h"
#include "assist/picture.h"
#include "assist/scoring.h"
#include "assist/selection.h"
#include "assist/tuning.h"
#include "platform/files.h"

extern "C" void openblas_set_num_threads(int threads);

namespace sorvane::assist {
namespace {

// A reading of the picture is reported when every frame's choice is this likely on average and
// it beats the label by this many nats.
constexpr double kReadingFrameProbability = 0.9;
constexpr double kReadingMargin = 5.0;
// How far relearning believes the proposals of the model it relearns from: they are mostly
// right, and the fresh network must be free to overrule the few that are not.
constexpr float kProposalTrust = 0.9F;

// One trained model; immutable once in use, so advise() can read it while a new one trains.
struct Model {
    CaseNet net{nullptr};
    std::string base = kNoBase;  // the weights its first training started from
    Calibration calibration;
    double reliability = 0.5;
    std::size_t settled = 0;
    bool ready = false;
    // The settled count when the model last relearnt: the one field that changes in use, when
    // a relearnt network did worse and this one stays.
    std::atomic<std::size_t> relearntWith = 0;
    std::mutex forward;  // one forward pass at a time through the shared network
};

// Keeps Torch and BLAS on the calling thread: training and scoring share two cores with the
// window and other programs.
void useOneThread() {
    at::set_num_threads(1);
    openblas_set_num_threads(1);
}

// A progress callback for one part of a run: fractions of the part become fractions of the run.
std::function<bool(double)> progressPart(const std::function<bool(double)>& progress, double from,
                                         double to) {
    return [&progress, from, to](double fraction) {
        return !progress || progress(from + (to - from) * fraction);
    };
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The wall and CPU time of a run, written into its report when it ends.
class RunClock {
public:
    TrainingReport& finish(TrainingReport& report) const {
        report.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        report.cpuSeconds = threadCpuSeconds() - cpuStarted_;
        return report;
    }

private:
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    double cpuStarted_ = threadCpuSeconds();
};

torch::Tensor pictureTensor(const InputPicture& picture) {
    return torch::from_blob(const_cast<std::uint8_t*>(picture.data()), {kInputHeight, kInputWidth},
                            torch::kUInt8)
        .clone();
}

LogProbTable viewOf(const std::vector<float>& values) {
    return {kFrames, kClasses, values};
}

// The picture as it came, and three small moves of it within what the trainings' warps teach.
// Each letter's case is read through all four and averaged, so that how one stroke happens to
// fall on the grid decides less; the moves are fixed, so a picture is always judged alike.
const std::vector<Warp>& readingViews() {
    constexpr double degree = M_PI / 180;
    static const std::vector<Warp> views = {Warp{}, Warp{1.5 * degree, 1, 1, 2, 1},
                                            Warp{-1.5 * degree, 1, 1, -2, -1},
                                            Warp{0, 0.97, 1.05, 0, 0}};
    return views;
}

// The tables of a picture read through every view; the first is the picture as it came.
std::vector<std::vector<float>> viewTables(Model& model, const torch::Tensor& picture) {
    const std::lock_guard lock(model.forward);
    return logProbTables(model.net, picture, readingViews());
}

// The case posterior of a label from the tables of its picture's views.
CasePosterior posteriorFor(const std::vector<std::vector<float>>& tables, const std::string& name,
                           double reliability) {
    std::vector<CasePosterior> views;
    for (const std::vector<float>& table : tables) {
        views.push_back(casePosterior(viewOf(table), name, reliability));
    }
    return meanPosterior(views);
}

// The name's letters in the case the posterior favours (upper at even odds).
bool favoursUpper(const CasePosterior& posterior, std::size_t c) {
    return posterior.logOdds[c] >= 0;
}
std::string proposedCase(const std::string& name, const CasePosterior& posterior) {
    std::string proposed = name;
    for (std::size_t c = 0; c < name.size(); ++c) {
        proposed[c] = static_cast<char>(favoursUpper(posterior, c) ? std::toupper(name[c])
                                                                   : std::tolower(name[c]));
    }
    return proposed;
}
ModelFile fileOf(const Model& model, const std::string& identity) {
    ModelFile file;
    file.identity = identity;
    file.base = model.base;
    file.net = model.net;
    file.calibration = model.calibration;
    file.reliability = model.reliability;
    file.settled = model.settled;
    file.ready = model.ready;
    file.relearntWith = model.relearntWith;
    return file;
}

std::shared_ptr<Model> modelOf(const ModelFile& file) {
    auto model = std::make_shared<Model>();
    model->net = file.net;
    model->base = file.base;
    model->calibration = file.calibration;
    model->reliability = file.reliability;
    model->settled = file.settled;
    model->ready = file.ready;
    model->relearntWith = file.relearntWith;
    return model;
}

// Where the model of a folder is.
std::string modelPath(const std::string& modelFolder) {
    return modelFolder + "/" + kModelFileName;
}

// The weights of a network, to start another from.
std::string networkBytes(const CaseNet& net) {
    torch::serialize::OutputArchive archive;
    net->save(archive);
    std::ostringstream stream;
    archive.save_to(stream);
    return stream.str();
}
void loadNetwork(CaseNet& net, const std::string& bytes) {
    std::istringstream stream(bytes);
    torch::serialize::InputArchive archive;
    archive.load_from(stream);
    net->load(archive);
}

// Saves the model atomically, with the reason in report.failure when it cannot. What stands in its
// place is looked at first: a refused file is set aside rather than replaced in silence, and a
// newer format's stays, for the version that wrote it.
void saveModel(const Model& model, const std::string& modelFolder, const std::string& identity,
               TrainingReport& report) {
    if (const int made = files::makeDirectories(modelFolder); made != 0) {
        report.failure = {TrainingProblem::cannotCreateFolder, modelFolder, made};
        return;
    }
    const std::string path = modelPath(modelFolder);
    const ModelFileRead standing = readModelFile(path);
    if (standing.problem == ModelFileProblem::newerFormat) {
        report.modelFileProblem = standing.problem;
        report.failure = {TrainingProblem::newerModelFile, path, 0};
        return;
    }
    if (standing.problem != ModelFileProblem::none) {
        report.modelFileProblem = standing.problem;
        report.modelFileSetAsideAs = setAside(path, standing.problem, standing.detail);
        if (report.modelFileSetAsideAs.empty()) {
            report.failure = {TrainingProblem::cannotSetAside, path, 0};
            return;
        }
    }
    if (const int error = files::replaceFile(path, modelFileBytes(fileOf(model, identity)));
        error != 0) {
        report.failure = {TrainingProblem::cannotSave, path, error};
    }
}

// The targets of a run: each sample's picture, the case it learns and how far that case is to be
// believed. Settled samples learn their settled case; accepted ones the sure proposal saved for
// them, as far as a proposal is believed; the others the proposals of the teacher, when one
// teaches, else their names as far as the names are trusted. Held-out samples are
// trained on as if nobody had settled them, like the samples the model will propose for, so that
// they calibrate it fairly. Nothing when `progress` (fractions of the proposing) asks to stop.
std::optional<TrainingSet> makeTargets(const DataSet& data, const HeldOutDraw& draw, Model* teacher,
                                       const std::function<bool(double)>& progress) {
    const std::size_t count = data.size();
    TrainingSet set;
    set.pictures =
        torch::empty({static_cast<std::int64_t>(count), kInputHeight, kInputWidth}, torch::kUInt8);
    for (std::size_t i = 0; i < count; ++i) {
        const torch::Tensor picture = set.pictures[static_cast<std::int64_t>(i)];
        picture.copy_(pictureTensor(data.pictures[i]));
        if (data.settled[i] && !draw.isHeldOut[i]) {
            set.targets.push_back(*classesOf(*data.settled[i]));
            set.trust.push_back(1.0F);
            set.settled.push_back(i);
        } else if (const auto& accepted = data.accepted[i]) {
            set.targets.push_back(*classesOf(*accepted));
            set.trust.push_back(kProposalTrust);
        } else if (teacher) {
            const CasePosterior posterior =
                posteriorFor(viewTables(*teacher, picture), data.names[i], teacher->reliability);
            set.targets.push_back(*classesOf(proposedCase(data.names[i], posterior)));
            set.trust.push_back(kProposalTrust);
            if (i % 16 == 0 && !progress(static_cast<double>(i) / count)) {
                return std::nullopt;
            }
        } else {
            set.targets.push_back(*classesOf(data.names[i]));
            set.trust.push_back(draw.isNameHeldOut[i] ? 0.5F
                                                      : static_cast<float>(draw.nameReliability));
        }
    }
    return set;
}

// What every network of one run learns from and is checked on.
struct RunPlan {
    LearningMode mode = LearningMode::train;
    const DataSet* data = nullptr;
    const HeldOutDraw* draw = nullptr;
    const TrainingSet* set = nullptr;
    TrainingSchedule schedule;
    std::string startWeights;  // of the model a refresh fine-tunes or the base; empty: random
    std::int64_t channels = kNetworkChannels;  // the breadth of the start weights' network
    std::string base = kNoBase;                // what the new network descends from
    bool fromBase = false;  // a first start from the base network: it advises unvouched
    // The teacher or the rival, whose reading of the held-out samples a new network is set
    // against.
    std::shared_ptr<Model> against;
    std::size_t relearntWithBefore = 0;  // of the model fine-tuned, or of the rival
};

// One network trained from one seed and checked on the held-out samples.
struct Attempt {
    std::shared_ptr<Model> model;
    std::size_t right = 0;        // held-out letters it reads right
    std::size_t rightBefore = 0;  // and that the teacher or the rival reads right
    std::vector<HeldOutLetter> letters;
};

// Reads the held-out samples with the new network (and with the one it is set against): the
// settled ones against their settled case, or the names' against their names. Nothing when
// `progress` asks to stop.
bool checkHeldOut(const RunPlan& plan, Attempt& tried,
                  const std::function<bool(double)>& progress) {
    const DataSet& data = *plan.data;
    const bool byNames = plan.draw->namesCalibrate;
    const std::vector<std::size_t> calibrating = plan.draw->calibrating();
    Model& model = *tried.model;
    for (std::size_t k = 0; k < calibrating.size(); ++k) {
        const std::size_t i = calibrating[k];
        const torch::Tensor picture = plan.set->pictures[static_cast<std::int64_t>(i)];
        // Checked against the names, the posterior must not lean on them.
        const CasePosterior posterior = posteriorFor(viewTables(model, picture), data.names[i],
                                                     byNames ? 0.5 : model.reliability);
        std::optional<CasePosterior> before;
        if (plan.against) {
            before = posteriorFor(viewTables(*plan.against, picture), data.names[i],
                                  plan.against->reliability);
        }
        const std::string& reference = byNames ? data.names[i] : *data.settled[i];
        for (std::size_t c = 0; c < reference.size(); ++c) {
            if (std::isalpha(static_cast<unsigned char>(reference[c])) != 0) {
                const bool upper = reference[c] >= 'A' && reference[c] <= 'Z';
                tried.letters.push_back({posterior.logOdds[c], upper});
                tried.right += favoursUpper(posterior, c) == upper;
                tried.rightBefore += before && favoursUpper(*before, c) == upper;
            }
        }
        if (!progress(static_cast<double>(k + 1) / calibrating.size())) {
            return false;
        }
    }
    return true;
}

// Trains one network from `seed` in [from, to) of the progress, checks it on the held-out
// samples in the last thirtieth and calibrates it. Nothing when stopped.
std::optional<Attempt> trainAndCheck(const RunPlan& plan, std::uint64_t seed,
                                     const std::function<bool(double)>& progress, double from,
                                     double to) {
    const double checking = to - (to - from) / 30;
    // The fresh weights are drawn from the seed too, so one seed at one thread count always
    // makes the same model.
    torch::manual_seed(seed);
    Attempt tried;
    tried.model = std::make_shared<Model>();
    Model& model = *tried.model;
    model.net = CaseNet(plan.channels);
    if (!plan.startWeights.empty()) {
        loadNetwork(model.net, plan.startWeights);
    }
    model.base = plan.base;
    TrainingSchedule seeded = plan.schedule;
    seeded.seed = seed;
    if (!trainNetwork(model.net, *plan.set, seeded, progressPart(progress, from, checking))) {
        return std::nullopt;
    }
    const std::size_t settled = plan.draw->settled.size();
    const double nameReliability = plan.draw->nameReliability;
    model.reliability = nameReliability;
    model.settled = settled;
    model.relearntWith = relearntWith(plan.mode, settled, plan.relearntWithBefore);
    if (!checkHeldOut(plan, tried, progressPart(progress, checking, to))) {
        return std::nullopt;
    }
    // A network that descends from the base reads case before any correction: it advises, but
    // calls nothing sure until held-out letters of this set vouch for it.
    const bool descends = plan.base != kNoBase;
    const Calibrated calibrated =
        calibrate(tried.letters, plan.draw->namesCalibrate, plan.draw->evidence, settled,
                  nameReliability, tried.right, descends || mayAdvise(settled, nameReliability));
    model.calibration = tried.letters.empty() && descends && !plan.draw->namesCalibrate
                            ? Calibration::unvouched()
                            : calibrated.calibration;
    model.reliability = calibrated.reliability;
    model.ready = calibrated.ready;
    return tried;
}

class Engine final : public Advisor {
public:
    Engine(const TrainingBudget& budget, const std::string& basePath) : budget_(budget) {
        useOneThread();
        readBase(basePath);
        try {
            at::set_num_interop_threads(1);
        } catch (const std::exception&) {
            // Already fixed by an earlier engine in this process.
        }
    }

    ModelLoad loadModel(const std::string& modelFolder, const std::string& setIdentity) override;

    TrainingReport train(const std::vector<TrainingSample>& samples, const std::string& modelFolder,
                         const std::string& setIdentity,
                         const std::function<bool(double)>& progress) override {
        return learn(samples, modelFolder, setIdentity, progress, LearningMode::train, nullptr);
    }

    TrainingReport relearn(const std::vector<TrainingSample>& samples,
                           const std::string& modelFolder, const std::string& setIdentity,
                           const std::function<bool(double)>& progress) override;

    std::optional<Advice> advise(std::span<const std::uint8_t> picture,
                                 const std::string& nameLabel) const override;

private:
    // One run: reads the data set, draws the held-out samples, makes the targets, trains (twice
    // where the policy says), calibrates, and keeps, saves and puts in use the model the policy
    // picks. `inUse` is the rival of a fresh start or the teacher of a relearning.
    TrainingReport learn(const std::vector<TrainingSample>& samples, const std::string& modelFolder,
                         const std::string& setIdentity,
                         const std::function<bool(double)>& progress, LearningMode mode,
                         const std::shared_ptr<Model>& inUse);

    std::shared_ptr<Model> current(const std::string& identity) const {
        const std::lock_guard lock(mutex_);
        return identity_ == identity ? model_ : nullptr;
    }
    void use(std::shared_ptr<Model> model, const std::string& identity) {
        const std::lock_guard lock(mutex_);
        model_ = std::move(model);
        identity_ = identity;
    }

    // Reads the base network; without one (none given, or refused with a line on stderr) every
    // set starts from random weights.
    void readBase(const std::string& path) {
        if (path.empty()) {
            return;
        }
        const ModelFileRead read = readModelFile(path);
        if (read.absent()) {
            std::fprintf(stderr, "sorvane: no base network at %s\n", path.c_str());
            return;
        }
        if (read.problem != ModelFileProblem::none) {
            std::fprintf(stderr, "sorvane: base network %s refused (%s: %s)\n", path.c_str(),
                         problemName(read.problem), read.detail.c_str());
            return;
        }
        if (read.model && read.model->base != kNoBase) {
            baseName_ = read.model->base;
            baseWeights_ = networkBytes(read.model->net);
            baseChannels_ = read.model->net->channels();
        }
    }
    // A model of the set's own that started from another base than the one installed.
    bool otherBase(const ModelFile& file) const {
        return !baseWeights_.empty() && file.base != kNoBase && file.base != baseName_;
    }
    // The base network put in use for a set that has no model of its own yet.
    std::shared_ptr<Model> baseModel() const {
        auto model = std::make_shared<Model>();
        model->net = CaseNet(baseChannels_);
        loadNetwork(model->net, baseWeights_);
        model->net->eval();
        model->base = baseName_;
        model->calibration = Calibration::unvouched();
        model->ready = true;
        return model;
    }

    TrainingBudget budget_;
    std::string baseName_ = kNoBase;
    std::string baseWeights_;  // empty without a base
    std::int64_t baseChannels_ = kNetworkChannels;
    mutable std::mutex mutex_;  // guards model_ and identity_
    std::shared_ptr<Model> model_;
    std::string identity_;
};

ModelLoad Engine::loadModel(const std::string& modelFolder, const std::string& setIdentity) {
    useOneThread();
    ModelLoad load;
    const std::string path = modelPath(modelFolder);
    ModelFileRead read = readModelFile(path);
    if (read.model && otherBase(*read.model)) {
        read.problem = ModelFileProblem::otherBase;
        read.detail = "started from base " + read.model->base + ", not " + baseName_;
        read.model.reset();
    }
    if (read.problem == ModelFileProblem::newerFormat) {
        // Kept for the version that wrote it; this one trains without it.
        std::fprintf(stderr, "sorvane: model file %s refused (%s: %s), kept\n", path.c_str(),
                     problemName(read.problem), read.detail.c_str());
        load.problem = read.problem;
    } else if (read.problem != ModelFileProblem::none) {
        load.problem = read.problem;
        load.setAsideAs = setAside(path, read.problem, read.detail);
    }
    if (read.model && read.model->identity == setIdentity) {
        std::shared_ptr<Model> model = modelOf(*read.model);
        // One that does not advise yet still spares the next training its start from scratch.
        load.advises = model->ready;
        use(std::move(model), setIdentity);
        return load;
    }
    if (!baseWeights_.empty() && !current(setIdentity)) {
        use(baseModel(), setIdentity);
        load.advises = true;
        load.fromBase = true;
    }
    return load;
}

TrainingReport Engine::relearn(const std::vector<TrainingSample>& samples,
                               const std::string& modelFolder, const std::string& setIdentity,
                               const std::function<bool(double)>& progress) {
    const std::shared_ptr<Model> inUse = current(setIdentity);
    if (!inUse || !inUse->ready) {
        TrainingReport report;
        report.failure = {TrainingProblem::nothingToRelearn, modelFolder, 0};
        return report;
    }
    // A fresh start on every correction so far first: the better of it and the model in use
    // teaches. It takes the first 45% of the progress, about what it takes of the time.
    TrainingReport fresh = learn(samples, modelFolder, setIdentity, progressPart(progress, 0, 0.45),
                                 LearningMode::freshStart, inUse);
    const std::shared_ptr<Model> teacher = current(setIdentity);
    // In use even where it could not be saved.
    fresh.freshStart = teacher != inUse;
    if (fresh.stopped || fresh.failure) {
        return fresh;
    }
    TrainingReport report = learn(samples, modelFolder, setIdentity,
                                  progressPart(progress, 0.45, 1), LearningMode::relearn, teacher);
    report.freshStart = fresh.freshStart;
    report.seconds += fresh.seconds;
    report.cpuSeconds += fresh.cpuSeconds;
    return report;
}

TrainingReport Engine::learn(const std::vector<TrainingSample>& samples,
                             const std::string& modelFolder, const std::string& setIdentity,
                             const std::function<bool(double)>& progress, LearningMode mode,
                             const std::shared_ptr<Model>& inUse) {
    const RunClock clock;
    const TrainingTuning tuning;
    useOneThread();
    TrainingReport report;
    const auto phase = [&progress](double from, double to) {
        return progressPart(progress, from, to);
    };

    // Reading the pictures is the first tenth of the progress, training most of the rest.
    const std::optional<DataSet> data = readDataSet(samples, phase(0.0, 0.1));
    if (!data) {
        report.stopped = true;
        return clock.finish(report);
    }
    report.samples = data->size();
    if (report.samples == 0) {
        report.failure = {TrainingProblem::noPictures, {}, 0};
        return clock.finish(report);
    }
    const HeldOutDraw draw = drawHeldOut(*data, mode, budget_.seed);
    const std::size_t settled = draw.settled.size();
    report.settled = settled;
    report.accepted = static_cast<std::size_t>(
        std::count_if(data->accepted.begin(), data->accepted.end(),
                      [](const std::optional<std::string>& label) { return label.has_value(); }));
    report.nameReliability = draw.nameReliability;
    report.heldOut = draw.heldOut;

    Model* teacher = mode == LearningMode::relearn ? inUse.get() : nullptr;
    const std::optional<TrainingSet> set = makeTargets(*data, draw, teacher, phase(0.1, 0.15));
    if (!set) {
        report.stopped = true;
        return clock.finish(report);
    }

    // A run that trains fine-tunes the model in use for this set, else starts afresh.
    const std::shared_ptr<Model> previous =
        mode == LearningMode::train ? current(setIdentity) : nullptr;
    report.fineTuned = previous != nullptr;
    RunPlan plan;
    plan.mode = mode;
    plan.data = &*data;
    plan.draw = &draw;
    plan.set = &*set;
    if (previous) {
        plan.startWeights = networkBytes(previous->net);
        plan.channels = previous->net->channels();
        plan.base = previous->base;
        plan.relearntWithBefore = previous->relearntWith;
    } else {
        // Every fresh network starts from the base network where one is installed.
        plan.startWeights = baseWeights_;
        plan.channels = baseWeights_.empty() ? budget_.networkChannels : baseChannels_;
        plan.base = baseName_;
        if (mode == LearningMode::freshStart) {
            plan.relearntWithBefore = inUse->relearntWith;
        }
    }
    plan.against = mode == LearningMode::train ? nullptr : inUse;
    // A start from the base learns as briefly as a refresh: the base reads case already.
    plan.schedule = scheduleFor(budget_, report.samples, !plan.startWeights.empty(),
                                casesTaught(mode, draw.nameReliability));

    // A first network that may need a second start fills half the progress, so that the bar
    // never goes back: it moves slower where the second start comes, and jumps where it does not.
    const bool twice =
        mayTrainTwice(mode, !plan.startWeights.empty(), draw.nameReliability, settled);
    const double start = teacher ? 0.15 : 0.1;
    const double firstEnd = twice ? (start + 1) / 2 : 1.0;
    std::optional<Attempt> trained =
        trainAndCheck(plan, firstSeed(mode, budget_.seed, settled), progress, start, firstEnd);
    if (trained && !trained->model->ready && twice) {
        report.retried = true;
        std::optional<Attempt> again =
            trainAndCheck(plan, secondSeed(budget_.seed), progress, firstEnd, 1.0);
        if (!again) {
            trained.reset();
        } else if (secondStartWins(trained->right, again->right)) {
            trained = std::move(again);
        }
    }
    if (!trained) {
        report.stopped = true;
        return clock.finish(report);
    }

    std::shared_ptr<Model> model = trained->model;
    switch (keptModel(mode, model->ready, trained->right, trained->rightBefore)) {
        case Kept::teacher:
            inUse->relearntWith = settled;
            saveModel(*inUse, modelFolder, setIdentity, report);
            report.ready = inUse->ready;
            return clock.finish(report);
        case Kept::rival:
            report.ready = inUse->ready;
            return clock.finish(report);
        case Kept::trained:
            break;
    }
    saveModel(*model, modelFolder, setIdentity, report);
    report.ready = model->ready;
    report.relearnt = mode == LearningMode::relearn;
    report.relearnWorthwhile =
        relearnWorthwhile(mode, model->ready, draw.nameReliability, settled, model->relearntWith);
    use(std::move(model), setIdentity);
    return clock.finish(report);
}

std::optional<Advice> Engine::advise(std::span<const std::uint8_t> picture,
                                     const std::string& nameLabel) const {
    std::shared_ptr<Model> model;
    {
        const std::lock_guard lock(mutex_);
        model = model_;
    }
    if (!model || !model->ready || !advisable(nameLabel)) {
        return std::nullopt;
    }
    const std::optional<InputPicture> input = inputPicture(picture);
    if (!input) {
        return std::nullopt;
    }
    useOneThread();
    const std::vector<std::vector<float>> tables = viewTables(*model, pictureTensor(*input));
    const CasePosterior posterior = posteriorFor(tables, nameLabel, model->reliability);
    // What else the picture may say is read from it as it came.
    const LogProbTable table = viewOf(tables.front());

    Advice advice;
    advice.proposedLabel = proposedCase(nameLabel, posterior);
    advice.labelProbability = 1;
    for (std::size_t c = 0; c < nameLabel.size(); ++c) {
        LetterAdvice letter;
        letter.letter = std::isalpha(static_cast<unsigned char>(nameLabel[c])) != 0;
        if (!letter.letter) {
            letter.upperProbability = 0;
            letter.sure = true;
            advice.letters.push_back(letter);
            continue;
        }
        letter.upperProbability = model->calibration.calibrated(posterior.logOdds[c]);
        letter.sure = model->calibration.sure(posterior.logOdds[c]);
        const bool upper = favoursUpper(posterior, c);
        advice.labelProbability *= upper ? letter.upperProbability : 1 - letter.upperProbability;
        advice.letters.push_back(letter);
    }

    const Reading reading = bestReading(table);
    std::string readBlind = reading.text;
    std::string nameBlind = nameLabel;
    std::transform(readBlind.begin(), readBlind.end(), readBlind.begin(), ::tolower);
    std::transform(nameBlind.begin(), nameBlind.end(), nameBlind.begin(), ::tolower);
    if (readBlind != nameBlind && !reading.text.empty() &&
        reading.logLikelihood / kFrames > std::log(kReadingFrameProbability)) {
        const std::vector<int> read = *classesOf(reading.text);
        const std::vector<int> proposed = *classesOf(advice.proposedLabel);
        if (ctcLogLikelihood(table, read) > ctcLogLikelihood(table, proposed) + kReadingMargin) {
            advice.reading = reading.text;
        }
    }
    return advice;
}

}  // namespace

std::unique_ptr<Advisor> makeEngine(const TrainingBudget& budget, const std::string& basePath) {
    return std::make_unique<Engine>(budget, basePath);
}

namespace {

// The base network the tool's engine starts from: named by the environment (empty for none),
// else the one installed beside this library.
std::string installedBasePath() {
    if (const char* named = std::getenv(kBaseVariable)) {
        return named;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&installedBasePath), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    const std::string library = info.dli_fname;
    const std::string path = library.substr(0, library.rfind('/') + 1) + kBaseFileName;
    return files::pathExists(path) ? path : std::string();
}

}  // namespace

}  // namespace sorvane::assist

// The library's one exported symbol (see loader.cpp).
extern "C" __attribute__((visibility("default"))) sorvane::assist::Advisor* sorvane_assist_create(
    int interfaceVersion) {
    if (interfaceVersion != sorvane::assist::kInterfaceVersion) {
        return nullptr;
    }
    return sorvane::assist::makeEngine({}, sorvane::assist::installedBasePath()).release();
}
