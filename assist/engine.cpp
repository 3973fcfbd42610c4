#include "assist/engine.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>

#include "assist/model_file.h"
#include "assist/network.h"
#include "assist/picture.h"
#include "assist/scoring.h"
#include "platform/files.h"

extern "C" void openblas_set_num_threads(int threads);

namespace sorvane::assist {
namespace {

// A reading of the picture is reported when every frame's choice is this likely on average and
// it beats the label by this many nats.
constexpr double kReadingFrameProbability = 0.9;
constexpr double kReadingMargin = 5.0;
// Names checked against the pictures must be right at least this often to teach case.
constexpr double kMinimumNameReliability = 0.75;
// A model must read at least this share of the held-out settled letters right to propose: below
// it, it learnt no case yet (a small set with few corrections), and its proposals would be noise
// that a quick → would save.
constexpr double kMinimumHeldOutRight = 0.7;
// Below this many corrections, a set whose names are trusted is calibrated on its names.
constexpr std::size_t kNamesCalibrateBelow = 500;
// Labels longer than this cannot be aligned to the frames with blanks between repeats.
constexpr std::size_t kMaxLabel = kFrames / 2;
// How far relearning believes the proposals of the model it relearns from: they are mostly
// right, and the fresh network must be free to overrule the few that are not.
constexpr float kProposalTrust = 0.9F;

// One trained model; immutable once in use, so advise() can read it while a new one trains.
struct Model {
    CaseNet net;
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

// Lowers the calling thread's priority for its lifetime; raising it again may be refused, and
// then the thread keeps the lower one.
class LowPriority {
public:
    LowPriority() : tid_(static_cast<id_t>(syscall(SYS_gettid))) {
        errno = 0;
        previous_ = getpriority(PRIO_PROCESS, tid_);
        setpriority(PRIO_PROCESS, tid_, std::max(previous_, 10));
    }
    ~LowPriority() { setpriority(PRIO_PROCESS, tid_, previous_); }
    LowPriority(const LowPriority&) = delete;
    LowPriority& operator=(const LowPriority&) = delete;

private:
    id_t tid_;
    int previous_ = 0;
};

// Training allocates and frees the same buffers of megabytes at every step. Left to its defaults,
// glibc returns such memory to the kernel and takes it back a page fault at a time: millions of
// faults, and an eighth to over a quarter of a training's CPU spent in the kernel. The allocator
// keeps what is freed while a training runs and gives it back at the end. The setting is the
// process's: the window's own large buffers come from the heap too, and up to 256 MiB freed at
// its top stays until the next training ends.
class ReusedMemory {
public:
    ReusedMemory() {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    ~ReusedMemory() { malloc_trim(0); }
    ReusedMemory(const ReusedMemory&) = delete;
    ReusedMemory& operator=(const ReusedMemory&) = delete;
};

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

torch::Tensor pictureTensor(const InputPicture& picture) {
    return torch::from_blob(const_cast<std::uint8_t*>(picture.data()), {kInputHeight, kInputWidth},
                            torch::kUInt8)
        .clone();
}

std::vector<float> tableFor(Model& model, const torch::Tensor& picture) {
    const std::lock_guard lock(model.forward);
    return logProbTable(model.net, picture);
}

LogProbTable viewOf(const std::vector<float>& values) {
    return {kFrames, kClasses, values};
}

bool advisable(const std::string& label) {
    return !label.empty() && label.size() <= kMaxLabel && classesOf(label).has_value();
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

// Saves the model atomically, with the reason in report.error when it cannot. What stands in its
// place is looked at first: a refused file is set aside rather than replaced in silence, and a
// newer format's stays, for the version that wrote it.
void saveModel(const Model& model, const std::string& modelFolder, const std::string& identity,
               TrainingReport& report) {
    if (const int made = files::makeDirectories(modelFolder); made != 0) {
        report.error = "cannot create " + modelFolder + ": " + std::strerror(made);
        return;
    }
    const std::string path = modelPath(modelFolder);
    const ModelFileRead standing = readModelFile(path);
    if (standing.problem == ModelFileProblem::newerFormat) {
        report.modelFileProblem = standing.problem;
        report.error = "the model file " + path + " is of a newer format (" + standing.detail +
                       "): it is kept, and this model is not saved";
        return;
    }
    if (standing.problem != ModelFileProblem::none) {
        report.modelFileProblem = standing.problem;
        report.modelFileSetAsideAs = setAside(path, standing.problem, standing.detail);
        if (report.modelFileSetAsideAs.empty()) {
            report.error = "the model file " + path + " is refused (" +
                           problemName(standing.problem) +
                           ") and cannot be set aside: this model is not saved";
            return;
        }
    }
    if (const int error = files::replaceFile(path, modelFileBytes(fileOf(model, identity)));
        error != 0) {
        report.error = "cannot save the model: " + std::string(std::strerror(error));
    }
}

// The samples of a run that could be read, and where each one goes.
struct Gathered {
    std::vector<InputPicture> pictures;
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> settled;
    std::vector<std::string> files;
};

// Where a settled sample stands in the order that holds samples out to calibrate: drawn from its
// file name and the seed, so that a sample held out stays held out as the corrections grow, and a
// model fine-tuned on earlier corrections is not checked on pictures it trained on.
std::uint64_t heldOutRank(const std::string& path, std::uint64_t seed) {
    const std::size_t slash = path.rfind('/');
    std::uint64_t hash = 14695981039346656037ULL ^ seed;  // FNV-1a, the seed mixed in first
    for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < path.size(); ++i) {
        hash ^= static_cast<unsigned char>(path[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

class Engine final : public Advisor {
public:
    explicit Engine(const TrainingBudget& budget) : budget_(budget) {
        useOneThread();
        try {
            at::set_num_interop_threads(1);
        } catch (const std::exception&) {
            // Already fixed by an earlier engine in this process.
        }
    }

    ModelLoad loadModel(const std::string& modelFolder, const std::string& setIdentity) override {
        useOneThread();
        ModelLoad load;
        const std::string path = modelPath(modelFolder);
        ModelFileRead read = readModelFile(path);
        if (read.problem == ModelFileProblem::newerFormat) {
            // Kept for the version that wrote it; this one trains without it.
            std::fprintf(stderr, "sorvane: model file %s refused (%s: %s), kept\n", path.c_str(),
                         problemName(read.problem), read.detail.c_str());
            load.problem = read.problem;
            return load;
        }
        if (read.problem != ModelFileProblem::none) {
            load.problem = read.problem;
            load.setAsideAs = setAside(path, read.problem, read.detail);
            return load;
        }
        if (!read.model || read.model->identity != setIdentity) {
            return load;
        }
        std::shared_ptr<Model> model = modelOf(*read.model);
        // One that does not advise yet still spares the next training its start from scratch.
        load.advises = model->ready;
        const std::lock_guard lock(mutex_);
        model_ = std::move(model);
        identity_ = setIdentity;
        return load;
    }

    TrainingReport train(const std::vector<TrainingSample>& samples, const std::string& modelFolder,
                         const std::string& setIdentity,
                         const std::function<bool(double)>& progress) override {
        return learn(samples, modelFolder, setIdentity, progress, nullptr, nullptr);
    }

    TrainingReport relearn(const std::vector<TrainingSample>& samples,
                           const std::string& modelFolder, const std::string& setIdentity,
                           const std::function<bool(double)>& progress) override {
        std::shared_ptr<Model> inUse = current(setIdentity);
        if (!inUse || !inUse->ready) {
            TrainingReport report;
            report.error = "no model in use for this set to relearn from";
            return report;
        }
        // A fresh start on every correction so far first: the better of it and the model in use
        // teaches. It takes the first 45% of the progress, about what it takes of the time.
        TrainingReport fresh = learn(samples, modelFolder, setIdentity,
                                     progressPart(progress, 0, 0.45), nullptr, inUse);
        std::shared_ptr<Model> teacher = current(setIdentity);
        // In use even where it could not be saved.
        fresh.freshStart = teacher != inUse;
        if (fresh.stopped || !fresh.error.empty()) {
            return fresh;
        }
        TrainingReport report = learn(samples, modelFolder, setIdentity,
                                      progressPart(progress, 0.45, 1), teacher, nullptr);
        report.freshStart = fresh.freshStart;
        report.seconds += fresh.seconds;
        report.cpuSeconds += fresh.cpuSeconds;
        return report;
    }

    std::optional<Advice> advise(std::span<const std::uint8_t> picture,
                                 const std::string& nameLabel) const override;

private:
    // Trains from scratch or fine-tunes the model in use; with a teacher, a fresh network learns
    // the teacher's proposals where nobody settled the case; with a rival, a fresh network
    // learns from scratch and replaces the rival only if it reads the held-out corrections
    // better.
    TrainingReport learn(const std::vector<TrainingSample>& samples, const std::string& modelFolder,
                         const std::string& setIdentity,
                         const std::function<bool(double)>& progress,
                         std::shared_ptr<Model> teacher, std::shared_ptr<Model> rival);

    std::shared_ptr<Model> current(const std::string& identity) const {
        const std::lock_guard lock(mutex_);
        return identity_ == identity ? model_ : nullptr;
    }

    TrainingBudget budget_;
    mutable std::mutex mutex_;  // guards model_ and identity_
    std::shared_ptr<Model> model_;
    std::string identity_;
};

// Reads the pictures; `progress` sees fractions of the reading phase.
std::optional<Gathered> gather(const std::vector<TrainingSample>& samples,
                               const std::function<bool(double)>& progress) {
    Gathered gathered;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TrainingSample& sample = samples[i];
        if (progress && i % 16 == 0 && !progress(static_cast<double>(i) / samples.size())) {
            return std::nullopt;
        }
        const bool settledFits = !sample.settledLabel || advisable(*sample.settledLabel);
        const std::string& label = sample.settledLabel ? *sample.settledLabel : sample.nameLabel;
        if (!advisable(label) || !settledFits) {
            continue;
        }
        std::optional<InputPicture> picture = inputPicture(files::readWholeFile(sample.path));
        if (!picture) {
            continue;
        }
        gathered.pictures.push_back(std::move(*picture));
        gathered.names.push_back(sample.nameLabel);
        gathered.settled.push_back(sample.settledLabel);
        gathered.files.push_back(sample.path);
    }
    return gathered;
}

TrainingReport Engine::learn(const std::vector<TrainingSample>& samples,
                             const std::string& modelFolder, const std::string& setIdentity,
                             const std::function<bool(double)>& progress,
                             std::shared_ptr<Model> teacher, std::shared_ptr<Model> rival) {
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = threadCpuSeconds();
    const LowPriority lowPriority;
    const ReusedMemory reusedMemory;
    useOneThread();
    TrainingReport report;
    const auto finish = [&](TrainingReport& r) -> TrainingReport {
        r.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        r.cpuSeconds = threadCpuSeconds() - cpuStarted;
        return r;
    };
    // Reading the pictures is the first tenth of the progress, training most of the rest.
    const auto phase = [&progress](double from, double to) {
        return progressPart(progress, from, to);
    };
    std::optional<Gathered> gathered = gather(samples, phase(0.0, 0.1));
    if (!gathered) {
        report.stopped = true;
        return finish(report);
    }
    report.samples = gathered->pictures.size();
    if (report.samples == 0) {
        report.error = "no picture with a label of letters and digits could be read";
        return finish(report);
    }

    // The names' reliability and the held-out settled samples that calibrate "sure".
    CaseEvidence evidence;
    std::vector<std::size_t> settled;
    for (std::size_t i = 0; i < report.samples; ++i) {
        countCaseEvidence(gathered->names[i], gathered->settled[i], evidence);
        if (gathered->settled[i]) {
            settled.push_back(i);
        }
    }
    report.settled = settled.size();
    report.nameReliability = nameReliability(evidence);
    std::vector<std::uint64_t> ranks(report.samples);
    for (std::size_t i : settled) {
        ranks[i] = heldOutRank(gathered->files[i], budget_.seed);
    }
    std::sort(settled.begin(), settled.end(),
              [&ranks](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    std::mt19937_64 random(budget_.seed);
    const auto heldOutOf = [](std::size_t count) { return std::min<std::size_t>(count / 5, 400); };
    // Names that mix cases, and too few corrections to check them by: a fifth of the samples
    // learn their pictures case-blind, and the names are checked on theirs (thousands of letters
    // against the few of a fifth of the corrections, which then all train).
    const bool namesCalibrate =
        !teacher && report.nameReliability > 0.5 && settled.size() < kNamesCalibrateBelow;
    const std::size_t heldOut =
        !namesCalibrate && settled.size() >= 20 ? heldOutOf(settled.size()) : 0;
    report.heldOut = heldOut;
    std::vector<std::size_t> namesHeldOut;
    if (namesCalibrate) {
        for (std::size_t i = 0; i < report.samples; ++i) {
            if (!gathered->settled[i]) {
                namesHeldOut.push_back(i);
            }
        }
        std::shuffle(namesHeldOut.begin(), namesHeldOut.end(), random);
        namesHeldOut.resize(heldOutOf(namesHeldOut.size()));
    }

    TrainingSet set;
    set.pictures = torch::empty(
        {static_cast<std::int64_t>(report.samples), kInputHeight, kInputWidth}, torch::kUInt8);
    std::vector<bool> isHeldOut(report.samples, false);
    for (std::size_t k = 0; k < heldOut; ++k) {
        isHeldOut[settled[k]] = true;
    }
    std::vector<bool> isNameHeldOut(report.samples, false);
    for (std::size_t i : namesHeldOut) {
        isNameHeldOut[i] = true;
    }
    // Held-out samples are trained on as if nobody had settled them, like the samples the model
    // will propose for, so that they calibrate it fairly.
    const auto proposing = phase(0.1, 0.15);
    for (std::size_t i = 0; i < report.samples; ++i) {
        const torch::Tensor picture = set.pictures[static_cast<std::int64_t>(i)];
        picture.copy_(pictureTensor(gathered->pictures[i]));
        const bool trained = gathered->settled[i] && !isHeldOut[i];
        if (trained) {
            set.targets.push_back(*classesOf(*gathered->settled[i]));
            set.trust.push_back(1.0F);
            set.settled.push_back(i);
        } else if (teacher) {
            const std::vector<float> table = tableFor(*teacher, picture);
            const CasePosterior posterior =
                casePosterior(viewOf(table), gathered->names[i], teacher->reliability);
            set.targets.push_back(*classesOf(proposedCase(gathered->names[i], posterior)));
            set.trust.push_back(kProposalTrust);
            if (i % 16 == 0 && !proposing(static_cast<double>(i) / report.samples)) {
                report.stopped = true;
                return finish(report);
            }
        } else {
            set.targets.push_back(*classesOf(gathered->names[i]));
            set.trust.push_back(isNameHeldOut[i] ? 0.5F
                                                 : static_cast<float>(report.nameReliability));
        }
    }

    // Fine-tune the model in use for this set, else start afresh.
    std::shared_ptr<Model> previous = teacher || rival ? nullptr : current(setIdentity);
    // What the new network is checked against on the held-out corrections.
    const std::shared_ptr<Model> against = teacher ? teacher : rival;
    std::string previousBytes;
    if (previous) {
        previousBytes = networkBytes(previous->net);
        report.fineTuned = true;
    }
    const auto steps = [&](double epochs, std::size_t minimum) {
        return std::max(minimum,
                        static_cast<std::size_t>(epochs * static_cast<double>(report.samples) /
                                                 static_cast<double>(TrainingOptions{}.batch)));
    };
    TrainingOptions options;
    // Names or proposals that teach case give every sample a case to learn from.
    const bool casesTaught = teacher || report.nameReliability > 0.5;
    const double epochsFromScratch =
        casesTaught ? budget_.epochsWhenNamesTeach : budget_.epochsFromScratch;
    options.steps = report.fineTuned ? steps(budget_.epochsRefresh, budget_.minimumRefreshSteps)
                                     : steps(epochsFromScratch, budget_.minimumSteps);
    // Names that teach case already decide the letters nobody settled; asking the network to be
    // decided as well would only make it surer of the names' own slips.
    if (casesTaught) {
        options.caseEntropyWeight = 0;
    }
    if (report.fineTuned) {
        options.learningRate /= 2;
    }
    const std::vector<std::size_t> calibrating =
        namesCalibrate
            ? namesHeldOut
            : std::vector<std::size_t>(settled.begin(),
                                       settled.begin() + static_cast<std::ptrdiff_t>(heldOut));

    // One network trained from one seed and checked on the held-out samples: the settled ones
    // against their settled case, or the names' against their names.
    struct Attempt {
        std::shared_ptr<Model> model = std::make_shared<Model>();
        std::vector<HeldOutLetter> letters;
        std::size_t rightNow = 0;     // held-out letters this model reads right
        std::size_t rightBefore = 0;  // and the teacher or the rival
    };
    // A first network that may need a second start fills half the progress, so that the bar
    // never goes back: it moves slower where the second start comes, and jumps where it does not.
    const bool mayRetry = !casesTaught && !previous && !rival && settled.size() >= kMinimumSettled;
    const double start = teacher ? 0.15 : 0.1;
    const double firstEnd = mayRetry ? (start + 1) / 2 : 1.0;
    // Trains in [from, to) of the progress, then checks the held-out samples in its last thirtieth.
    const auto attempt = [&](std::uint64_t seed, double from, double to) -> std::optional<Attempt> {
        const double checking = to - (to - from) / 30;
        const auto checked = phase(checking, to);
        // The fresh weights are drawn from the seed too, so one seed at one thread count always
        // makes the same model.
        torch::manual_seed(seed);
        Attempt tried;
        Model& model = *tried.model;
        if (previous) {
            loadNetwork(model.net, previousBytes);
        }
        TrainingOptions seeded = options;
        seeded.seed = seed;
        if (!trainNetwork(model.net, set, seeded, phase(from, checking))) {
            return std::nullopt;
        }
        model.reliability = report.nameReliability;
        model.settled = settled.size();
        model.ready = settled.size() >= kMinimumSettled || report.nameReliability > 0.5;
        model.relearntWith = teacher    ? settled.size()
                             : previous ? previous->relearntWith.load()
                             : rival    ? rival->relearntWith.load()
                                        : 0;
        for (std::size_t k = 0; k < calibrating.size(); ++k) {
            const std::size_t i = calibrating[k];
            const torch::Tensor picture = set.pictures[static_cast<std::int64_t>(i)];
            const std::vector<float> table = tableFor(model, picture);
            // Checked against the names, the posterior must not lean on them.
            const CasePosterior posterior = casePosterior(viewOf(table), gathered->names[i],
                                                          namesCalibrate ? 0.5 : model.reliability);
            std::optional<CasePosterior> before;
            if (against) {
                const std::vector<float> againstTable = tableFor(*against, picture);
                before =
                    casePosterior(viewOf(againstTable), gathered->names[i], against->reliability);
            }
            const std::string& reference =
                namesCalibrate ? gathered->names[i] : *gathered->settled[i];
            for (std::size_t c = 0; c < reference.size(); ++c) {
                if (std::isalpha(static_cast<unsigned char>(reference[c])) != 0) {
                    const bool upper = reference[c] >= 'A' && reference[c] <= 'Z';
                    tried.letters.push_back({posterior.logOdds[c], upper});
                    tried.rightNow += favoursUpper(posterior, c) == upper;
                    tried.rightBefore += before && favoursUpper(*before, c) == upper;
                }
            }
            if (!checked(static_cast<double>(k + 1) / calibrating.size())) {
                return std::nullopt;
            }
        }
        if (namesCalibrate && !tried.letters.empty()) {
            const NameCalibration fit = fitNameCalibration(tried.letters, evidence);
            model.calibration = fit.calibration;
            model.reliability = fit.rawReliability();
            // Names whose case turns out to be little better than a coin toss taught the network
            // no case either: wait for corrections rather than propose noise.
            if (fit.nameReliability < kMinimumNameReliability && settled.size() < kMinimumSettled) {
                model.ready = false;
            }
        } else {
            model.calibration = fitCalibration(tried.letters);
            if (static_cast<double>(tried.rightNow) <
                kMinimumHeldOutRight * static_cast<double>(tried.letters.size())) {
                model.ready = false;
            }
        }
        return tried;
    };

    // A fresh start beside a model in use draws its own start, which differs from the one the
    // model in use came from even when both learnt from the same corrections.
    std::optional<Attempt> trained =
        attempt(rival ? budget_.seed + settled.size() : budget_.seed, start, firstEnd);
    // A first network sometimes learns no case at all from an unlucky start (two seeds of five
    // on one drawing of a mixed set read their held-out corrections little better than a coin),
    // and would leave the user without proposals until 50 more corrections: it trains once more
    // from another start, and the better of the two stays. Only where the corrections alone
    // teach case: names or proposals that teach it give every sample a case to learn from.
    // Not where a model in use stands beside it.
    if (trained && !trained->model->ready && mayRetry) {
        report.retried = true;
        std::optional<Attempt> again = attempt(budget_.seed + 1, firstEnd, 1.0);
        if (!again) {
            trained.reset();
        } else if (again->rightNow >= trained->rightNow) {
            trained = std::move(again);
        }
    }
    if (!trained) {
        report.stopped = true;
        return finish(report);
    }
    std::shared_ptr<Model> model = trained->model;
    const std::size_t rightNow = trained->rightNow;
    const std::size_t rightBefore = trained->rightBefore;
    const auto save = [&](Model& kept) { saveModel(kept, modelFolder, setIdentity, report); };
    // A relearnt network that reads the held-out corrections worse than its teacher is dropped;
    // the teacher stays, and waits for twice the corrections before it tries again.
    if (teacher && rightNow < rightBefore) {
        teacher->relearntWith = settled.size();
        save(*teacher);
        report.ready = teacher->ready;
        return finish(report);
    }
    // A fresh start that reads them no better than the model in use is dropped unsaved: the
    // relearning that follows starts from the model in use.
    if (rival && (!model->ready || rightNow <= rightBefore)) {
        report.ready = rival->ready;
        return finish(report);
    }
    save(*model);
    report.ready = model->ready;
    report.relearnt = teacher != nullptr;
    report.relearnWorthwhile = !teacher && model->ready && report.nameReliability <= 0.5 &&
                               settled.size() >= kMinimumSettled &&
                               settled.size() >= 2 * model->relearntWith;
    const std::lock_guard lock(mutex_);
    model_ = std::move(model);
    identity_ = setIdentity;
    return finish(report);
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
    const std::vector<float> values = tableFor(*model, pictureTensor(*input));
    const LogProbTable table = viewOf(values);
    const CasePosterior posterior = casePosterior(table, nameLabel, model->reliability);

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

std::unique_ptr<Advisor> makeEngine(const TrainingBudget& budget) {
    return std::make_unique<Engine>(budget);
}

}  // namespace sorvane::assist

// The library's one exported symbol (see loader.cpp).
extern "C" __attribute__((visibility("default"))) sorvane::assist::Advisor* sorvane_assist_create(
    int interfaceVersion) {
    if (interfaceVersion != sorvane::assist::kInterfaceVersion) {
        return nullptr;
    }
    return sorvane::assist::makeEngine().release();
}
