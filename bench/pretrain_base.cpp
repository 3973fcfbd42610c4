// Pretrains the base network every set starts from: the suggestion engine's network trained on
// pictures of known case (our own generator's style families, never a held-out one), saved as a
// model file that names itself as the base. scripts/make-base-network.sh draws the pictures and
// runs this with a fixed seed, so the shipped file can be made again.
//
// Usage: pretrain_base TRUTH_FILE FOLDER OUT_FILE --name NAME [--steps N] [--batch N]
//                      [--rate R] [--seed N] [--channels N] [--check TRUTH_FILE FOLDER]...
//   TRUTH_FILE lines are "file<TAB>true label[<TAB>style[<TAB>family]]". --check files are only
//   read at the end and reported per family; nothing is decided from them.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "assist/data_set.h"
#include "assist/model_file.h"
#include "assist/network.h"
#include "assist/picture.h"
#include "assist/scoring.h"
#include "bench/truth_file.h"
#include "platform/files.h"

namespace {

using namespace sorvane::assist;

using sorvane::bench::DrawnSample;

// The samples whose labels the engine can advise.
std::vector<DrawnSample> readTruth(const std::string& truthFile, const std::string& folder) {
    std::vector<DrawnSample> samples = sorvane::bench::readTruthFile(truthFile, folder);
    std::erase_if(samples, [](const DrawnSample& sample) { return !advisable(sample.truth); });
    return samples;
}

std::optional<InputPicture> readPicture(const std::string& path) {
    const auto read = sorvane::files::readFile(path);
    return read.ok() ? inputPicture(read.bytes) : std::nullopt;
}

torch::Tensor pictureTensor(const InputPicture& picture) {
    return torch::from_blob(const_cast<std::uint8_t*>(picture.data()), {kInputHeight, kInputWidth},
                            torch::kUInt8)
        .clone();
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Letters whose case the network reads right from lower-cased names, per family.
void check(CaseNet& net, const std::vector<DrawnSample>& samples) {
    std::map<std::string, std::pair<std::size_t, std::size_t>> byFamily;  // right, letters
    for (const DrawnSample& sample : samples) {
        const auto picture = readPicture(sample.path);
        if (!picture) {
            continue;
        }
        const std::vector<float> values = logProbTable(net, pictureTensor(*picture));
        const CasePosterior posterior =
            casePosterior({kFrames, kClasses, values}, lowered(sample.truth), 0.5);
        auto& [right, letters] = byFamily[sample.family];
        for (std::size_t c = 0; c < sample.truth.size(); ++c) {
            if (std::isalpha(static_cast<unsigned char>(sample.truth[c])) != 0) {
                const bool upper = std::isupper(static_cast<unsigned char>(sample.truth[c])) != 0;
                right += (posterior.logOdds[c] >= 0) == upper;
                ++letters;
            }
        }
    }
    for (const auto& [family, counts] : byFamily) {
        std::printf("check\t%s\t%zu/%zu\t%.2f%%\n", family.c_str(), counts.first, counts.second,
                    100.0 * static_cast<double>(counts.first) /
                        static_cast<double>(std::max<std::size_t>(counts.second, 1)));
    }
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: pretrain_base TRUTH_FILE FOLDER OUT_FILE --name NAME [--steps N] "
                     "[--batch N] [--rate R] [--seed N] [--channels N] [--check TRUTH_FILE "
                     "FOLDER]...\n");
        return 2;
    }
    const std::string outFile = argv[3];
    std::string name;
    TrainingSchedule schedule;
    schedule.steps = 20000;
    schedule.batch = 32;
    schedule.settledBatch = 0;
    schedule.caseEntropyWeight = 0;  // every case is known
    schedule.seed = 1;
    std::int64_t channels = kNetworkChannels;
    std::vector<std::pair<std::string, std::string>> checks;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", option.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (option == "--name") {
            name = value();
        } else if (option == "--steps") {
            schedule.steps = std::stoul(value());
        } else if (option == "--batch") {
            schedule.batch = std::stoul(value());
        } else if (option == "--rate") {
            schedule.learningRate = std::stod(value());
        } else if (option == "--seed") {
            schedule.seed = std::stoull(value());
        } else if (option == "--channels") {
            channels = std::stoll(value());
        } else if (option == "--check") {
            const std::string truth = value();
            checks.emplace_back(truth, value());
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (!validChannels(channels)) {
        std::fprintf(stderr, "--channels must be a positive multiple of three, at most %lld\n",
                     static_cast<long long>(4 * kNetworkChannels));
        return 2;
    }
    if (name.empty() || name == kNoBase) {
        std::fprintf(stderr, "--name must name the base\n");
        return 2;
    }
    at::set_num_threads(1);

    const std::vector<DrawnSample> samples = readTruth(argv[1], argv[2]);
    TrainingSet set;
    set.pictures = torch::empty(
        {static_cast<std::int64_t>(samples.size()), kInputHeight, kInputWidth}, torch::kUInt8);
    std::int64_t count = 0;
    for (const DrawnSample& sample : samples) {
        const auto picture = readPicture(sample.path);
        if (!picture) {
            continue;
        }
        set.pictures[count++].copy_(pictureTensor(*picture));
        set.targets.push_back(*classesOf(sample.truth));
        set.trust.push_back(1.0F);
    }
    set.pictures = set.pictures.narrow(0, 0, count);
    std::printf("pictures\t%lld\n", static_cast<long long>(count));
    std::fflush(stdout);

    torch::manual_seed(schedule.seed);
    ModelFile model;
    model.net = CaseNet(channels);
    model.base = name;
    model.identity = "base " + name;
    model.calibration = Calibration::unvouched();
    model.ready = true;
    const auto started = std::chrono::steady_clock::now();
    std::size_t lastShown = 0;
    const bool done = trainNetwork(model.net, set, schedule, [&](double fraction) {
        const double exact = fraction * static_cast<double>(schedule.steps);
        const auto step = static_cast<std::size_t>(exact);
        if (step >= lastShown + 500 && exact == static_cast<double>(step)) {
            lastShown = step;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::printf("step\t%zu\t%.0f s\t%.0f s CPU\n", step, seconds, cpuSeconds());
            std::fflush(stdout);
            // Between two steps: a run stopped later still leaves the weights so far.
            sorvane::files::replaceFile(outFile + ".partial", modelFileBytes(model));
        }
        return true;
    });
    if (!done) {
        return 1;
    }
    if (const int error = sorvane::files::replaceFile(outFile, modelFileBytes(model)); error != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", outFile.c_str(), std::strerror(error));
        return 1;
    }
    std::printf("saved\t%s\t%.0f s CPU\n", outFile.c_str(), cpuSeconds());
    for (const auto& [truth, folder] : checks) {
        check(model.net, readTruth(truth, folder));
    }
    return 0;
}
