#include "assist/engine.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>

#include "assist/network.h"
#include "assist/picture.h"
#include "assist/scoring.h"
#include "platform/files.h"

extern "C" void openblas_set_num_threads(int threads);

namespace sorvane::assist {
namespace {

using files::Bytes;

// 2: "sure" is a calibrated log-odds, no longer a probability.
constexpr std::int64_t kFormatVersion = 2;
constexpr const char* kModelFile = "/case-model.pt";
// Temperature, sure log-odds, fitted, names' reliability, settled count, ready.
constexpr std::int64_t kCalibrationValues = 6;
// A reading of the picture is reported when every frame's choice is this likely on average and
// it beats the label by this many nats.
constexpr double kReadingFrameProbability = 0.9;
constexpr double kReadingMargin = 5.0;
// Names checked against the pictures must be right at least this often to teach case.
constexpr double kMinimumNameReliability = 0.75;
// Below this many corrections, a set whose names are trusted is calibrated on its names.
constexpr std::size_t kNamesCalibrateBelow = 500;
// Labels longer than this cannot be aligned to the frames with blanks between repeats.
constexpr std::size_t kMaxLabel = kFrames / 2;

// One trained model; immutable once in use, so advise() can read it while a new one trains.
struct Model {
    CaseNet net;
    Calibration calibration;
    double reliability = 0.5;
    std::size_t settled = 0;
    bool ready = false;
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

Bytes serialised(Model& model, const std::string& identity) {
    torch::serialize::OutputArchive archive;
    model.net->save(archive);
    archive.write("format", torch::tensor(kFormatVersion));
    archive.write("identity", c10::IValue(identity));
    archive.write("calibration",
                  torch::tensor({model.calibration.temperature, model.calibration.sureLogOdds,
                                 model.calibration.fitted ? 1.0 : 0.0, model.reliability,
                                 static_cast<double>(model.settled), model.ready ? 1.0 : 0.0},
                                torch::kDouble));
    std::ostringstream stream;
    archive.save_to(stream);
    const std::string text = stream.str();
    return Bytes(text.begin(), text.end());
}

std::shared_ptr<Model> deserialised(const Bytes& bytes, const std::string& identity) {
    try {
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        torch::serialize::InputArchive archive;
        archive.load_from(stream);
        torch::Tensor format;
        archive.read("format", format);
        c10::IValue savedIdentity;
        archive.read("identity", savedIdentity);
        if (format.item<std::int64_t>() != kFormatVersion || !savedIdentity.isString() ||
            savedIdentity.toStringRef() != identity) {
            return nullptr;
        }
        auto model = std::make_shared<Model>();
        model->net->load(archive);
        model->net->eval();
        torch::Tensor values;
        archive.read("calibration", values);
        if (values.scalar_type() != torch::kDouble || values.dim() != 1 ||
            values.size(0) != kCalibrationValues) {
            return nullptr;  // the file's own sizes are not to be trusted
        }
        const auto v = values.accessor<double, 1>();
        model->calibration.temperature = v[0];
        model->calibration.sureLogOdds = v[1];
        model->calibration.fitted = v[2] != 0;
        model->reliability = v[3];
        model->settled = static_cast<std::size_t>(v[4]);
        model->ready = v[5] != 0;
        return model;
    } catch (const std::exception&) {
        return nullptr;  // not a model file of ours, or a damaged one
    }
}

// The samples of a run that could be read, and where each one goes.
struct Gathered {
    std::vector<InputPicture> pictures;
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> settled;
};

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

    bool loadModel(const std::string& modelFolder, const std::string& setIdentity) override {
        useOneThread();
        std::shared_ptr<Model> model =
            deserialised(files::readWholeFile(modelFolder + kModelFile), setIdentity);
        if (!model) {
            return false;
        }
        const std::lock_guard lock(mutex_);
        model_ = std::move(model);
        identity_ = setIdentity;
        return true;
    }

    TrainingReport train(const std::vector<TrainingSample>& samples, const std::string& modelFolder,
                         const std::string& setIdentity,
                         const std::function<bool(double)>& progress) override;

    std::optional<Advice> advise(std::span<const std::uint8_t> picture,
                                 const std::string& nameLabel) const override;

private:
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
    }
    return gathered;
}

TrainingReport Engine::train(const std::vector<TrainingSample>& samples,
                             const std::string& modelFolder, const std::string& setIdentity,
                             const std::function<bool(double)>& progress) {
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = threadCpuSeconds();
    const LowPriority lowPriority;
    useOneThread();
    TrainingReport report;
    const auto finish = [&](TrainingReport& r) -> TrainingReport {
        r.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        r.cpuSeconds = threadCpuSeconds() - cpuStarted;
        return r;
    };
    // Reading the pictures is the first tenth of the progress, training most of the rest.
    const auto phase = [&](double from, double to) {
        return [&progress, from, to](double fraction) {
            return !progress || progress(from + (to - from) * fraction);
        };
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
    std::mt19937_64 random(budget_.seed);
    std::shuffle(settled.begin(), settled.end(), random);
    const auto heldOutOf = [](std::size_t count) { return std::min<std::size_t>(count / 5, 400); };
    // Names that mix cases, and too few corrections to check them by: a fifth of the samples
    // learn their pictures case-blind, and the names are checked on theirs (thousands of letters
    // against the few of a fifth of the corrections, which then all train).
    const bool namesCalibrate =
        report.nameReliability > 0.5 && settled.size() < kNamesCalibrateBelow;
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
    for (std::size_t i = 0; i < report.samples; ++i) {
        set.pictures[static_cast<std::int64_t>(i)].copy_(pictureTensor(gathered->pictures[i]));
        const bool trained = gathered->settled[i] && !isHeldOut[i];
        set.targets.push_back(*classesOf(trained ? *gathered->settled[i] : gathered->names[i]));
        set.trust.push_back(trained            ? 1.0F
                            : isNameHeldOut[i] ? 0.5F
                                               : static_cast<float>(report.nameReliability));
        if (trained) {
            set.settled.push_back(i);
        }
    }

    // Fine-tune the model in use for this set, else start afresh. The fresh weights are drawn
    // from the seed too, so one seed at one thread count always makes the same model.
    torch::manual_seed(budget_.seed);
    auto model = std::make_shared<Model>();
    if (std::shared_ptr<Model> previous = current(setIdentity)) {
        std::istringstream stream([&] {
            const Bytes bytes = serialised(*previous, setIdentity);
            return std::string(bytes.begin(), bytes.end());
        }());
        torch::serialize::InputArchive archive;
        archive.load_from(stream);
        model->net->load(archive);
        report.fineTuned = true;
    }
    const auto steps = [&](double epochs, std::size_t minimum) {
        return std::max(minimum,
                        static_cast<std::size_t>(epochs * static_cast<double>(report.samples) /
                                                 static_cast<double>(TrainingOptions{}.batch)));
    };
    TrainingOptions options;
    options.seed = budget_.seed;
    const double epochsFromScratch =
        report.nameReliability > 0.5 ? budget_.epochsWhenNamesTeach : budget_.epochsFromScratch;
    options.steps = report.fineTuned ? steps(budget_.epochsRefresh, budget_.minimumRefreshSteps)
                                     : steps(epochsFromScratch, budget_.minimumSteps);
    // Names that teach case already decide the letters nobody settled; asking the network to be
    // decided as well would only make it surer of the names' own slips.
    if (report.nameReliability > 0.5) {
        options.caseEntropyWeight = 0;
    }
    if (report.fineTuned) {
        options.learningRate /= 2;
    }
    const bool finished = trainNetwork(model->net, set, options, phase(0.1, 0.97));
    if (!finished) {
        report.stopped = true;
        return finish(report);
    }

    // Calibrate on the held-out samples: the settled ones against their settled case, or the
    // names' against their names.
    model->reliability = report.nameReliability;
    model->settled = settled.size();
    model->ready = settled.size() >= kMinimumSettled || report.nameReliability > 0.5;
    const std::vector<std::size_t> calibrating =
        namesCalibrate
            ? namesHeldOut
            : std::vector<std::size_t>(settled.begin(),
                                       settled.begin() + static_cast<std::ptrdiff_t>(heldOut));
    std::vector<HeldOutLetter> letters;
    for (std::size_t k = 0; k < calibrating.size(); ++k) {
        const std::size_t i = calibrating[k];
        const std::vector<float> table =
            tableFor(*model, set.pictures[static_cast<std::int64_t>(i)]);
        // Checked against the names, the posterior must not lean on them.
        const CasePosterior posterior = casePosterior(viewOf(table), gathered->names[i],
                                                      namesCalibrate ? 0.5 : model->reliability);
        const std::string& reference = namesCalibrate ? gathered->names[i] : *gathered->settled[i];
        for (std::size_t c = 0; c < reference.size(); ++c) {
            if (std::isalpha(static_cast<unsigned char>(reference[c])) != 0) {
                letters.push_back(
                    {posterior.logOdds[c], reference[c] >= 'A' && reference[c] <= 'Z'});
            }
        }
        if (progress && !progress(0.97 + 0.03 * static_cast<double>(k + 1) / calibrating.size())) {
            report.stopped = true;
            return finish(report);
        }
    }
    if (namesCalibrate && !letters.empty()) {
        const NameCalibration fit = fitNameCalibration(letters, evidence);
        model->calibration = fit.calibration;
        model->reliability = fit.rawReliability();
        // Names whose case turns out to be little better than a coin toss taught the network
        // no case either: wait for corrections rather than propose noise.
        if (fit.nameReliability < kMinimumNameReliability && settled.size() < kMinimumSettled) {
            model->ready = false;
        }
    } else {
        model->calibration = fitCalibration(letters);
    }

    if (!files::makeDirectoryPath(modelFolder)) {
        report.error = "cannot create " + modelFolder;
    } else if (const int error =
                   files::replaceFile(modelFolder + kModelFile, serialised(*model, setIdentity));
               error != 0) {
        report.error = "cannot save the model: " + std::string(std::strerror(error));
    }
    report.ready = model->ready;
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
    advice.proposedLabel = nameLabel;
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
        const bool upper = letter.upperProbability >= 0.5;
        advice.proposedLabel[c] =
            static_cast<char>(upper ? std::toupper(nameLabel[c]) : std::tolower(nameLabel[c]));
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
