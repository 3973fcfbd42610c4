#include "assist/data_set.h"

#include <algorithm>
#include <random>

#include "platform/files.h"

namespace sorvane::assist {
namespace {

// Where a settled sample stands in the held-out order: FNV-1a of its file's name, the seed mixed
// in first.
std::uint64_t heldOutRank(const std::string& path, std::uint64_t seed) {
    const std::size_t slash = path.rfind('/');
    std::uint64_t hash = 14695981039346656037ULL ^ seed;
    for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < path.size(); ++i) {
        hash ^= static_cast<unsigned char>(path[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

bool advisable(const std::string& label) {
    return !label.empty() && label.size() <= kMaxLabel && classesOf(label).has_value();
}

std::optional<DataSet> readDataSet(const std::vector<TrainingSample>& samples,
                                   const std::function<bool(double)>& progress) {
    DataSet data;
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
        data.pictures.push_back(std::move(*picture));
        data.names.push_back(sample.nameLabel);
        const bool accepted = sample.accepted && sample.settledLabel;
        data.settled.push_back(accepted ? std::nullopt : sample.settledLabel);
        data.accepted.push_back(accepted ? sample.settledLabel : std::nullopt);
        data.files.push_back(sample.path);
    }
    return data;
}

std::vector<std::size_t> HeldOutDraw::calibrating() const {
    return namesCalibrate
               ? namesHeldOut
               : std::vector<std::size_t>(settled.begin(),
                                          settled.begin() + static_cast<std::ptrdiff_t>(heldOut));
}

HeldOutDraw drawHeldOut(const DataSet& data, LearningMode mode, std::uint64_t seed) {
    HeldOutDraw draw;
    for (std::size_t i = 0; i < data.size(); ++i) {
        countCaseEvidence(data.names[i], data.settled[i], draw.evidence);
        if (data.settled[i]) {
            draw.settled.push_back(i);
        }
    }
    draw.nameReliability = nameReliability(draw.evidence);
    std::vector<std::uint64_t> ranks(data.size());
    for (std::size_t i : draw.settled) {
        ranks[i] = heldOutRank(data.files[i], seed);
    }
    std::sort(draw.settled.begin(), draw.settled.end(),
              [&ranks](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    draw.namesCalibrate = namesCalibrate(mode, draw.nameReliability, draw.settled.size());
    draw.heldOut = settledHeldOut(draw.namesCalibrate, draw.settled.size());
    if (draw.namesCalibrate) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (!data.settled[i] && !data.accepted[i]) {
                draw.namesHeldOut.push_back(i);
            }
        }
        std::mt19937_64 random(seed);
        std::shuffle(draw.namesHeldOut.begin(), draw.namesHeldOut.end(), random);
        draw.namesHeldOut.resize(heldOutOf(draw.namesHeldOut.size()));
    }
    draw.isHeldOut.assign(data.size(), false);
    for (std::size_t k = 0; k < draw.heldOut; ++k) {
        draw.isHeldOut[draw.settled[k]] = true;
    }
    draw.isNameHeldOut.assign(data.size(), false);
    for (std::size_t i : draw.namesHeldOut) {
        draw.isNameHeldOut[i] = true;
    }
    return draw;
}

}  // namespace sorvane::assist
