// The model file: a trained network with what the engine knows about it, in named fields, and the
// checks a file passes before it is believed. A file is a zip archive of Torch's; its entries'
// checksums are verified here, since Torch's reader does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "assist/advisor.h"
#include "assist/network.h"
#include "assist/scoring.h"
#include "platform/files.h"

namespace sorvane::assist {

// 3: named fields, the input shape and the base. Files of earlier formats were never released.
inline constexpr std::int64_t kModelFormat = 3;
// The model file in its folder.
inline constexpr const char* kModelFileName = "case-model.pt";
// A model is about a megabyte; anything much larger is no model of ours, and is refused before
// it is read, so that a huge or sparse file costs neither memory nor time.
inline constexpr std::size_t kMaxModelBytes = std::size_t{64} << 20;
// The base of a network trained from random weights.
inline constexpr const char* kNoBase = "none";
// The base network, installed beside the engine's library: a model file whose `base` is its own
// name, pretrained on pictures of known case.
inline constexpr const char* kBaseFileName = "case-base.pt";

// What the network reads: pictures of this size, and labels of these characters in the order of
// its classes after the blank.
struct InputShape {
    std::int64_t height = 0;
    std::int64_t width = 0;
    std::int64_t channels = 0;
    std::string alphabet;
    bool operator==(const InputShape&) const = default;
};
// The shape this build's network reads.
InputShape networkShape();

// One model as it is saved.
struct ModelFile {
    std::int64_t format = kModelFormat;
    InputShape shape = networkShape();
    std::string identity;        // the set it learnt
    std::string base = kNoBase;  // the weights its first training started from
    CaseNet net;
    Calibration calibration;
    double reliability = 0.5;      // the names' reliability its posteriors are taken with
    std::size_t settled = 0;       // the corrections it learnt from
    bool ready = false;            // it advises
    std::size_t relearntWith = 0;  // the corrections it last relearnt with
};

// The bytes of a model file.
files::Bytes modelFileBytes(const ModelFile& model);

// What reading a model file gave: the model, or why it is not believed (`problem`, with the
// details in `detail`), or neither when there is no file.
struct ModelFileRead {
    std::optional<ModelFile> model;
    ModelFileProblem problem = ModelFileProblem::none;
    std::string detail;
    bool absent() const { return !model && problem == ModelFileProblem::none; }
};
// Checks and reads the model file at `path`: the size before anything is read, then the
// archive's checksums, the format, the fields, the shape and that every weight is finite.
ModelFileRead readModelFile(const std::string& path);
// The same checks on bytes already read.
ModelFileRead parseModelFile(const files::Bytes& bytes);

// Where a refused model file is set aside: beside it, named for the reason.
std::string setAsideName(const std::string& path, ModelFileProblem problem);
// Renames a refused model file to setAsideName() (or that name with ".2", ".3", ... when it is
// taken, so that an earlier one is not lost) and says so in one line on stderr. Returns the new
// path, or empty when it could not be renamed (the line says why).
std::string setAside(const std::string& path, ModelFileProblem problem, const std::string& detail);

// A short English name of a problem, as set-aside names and messages use it.
const char* problemName(ModelFileProblem problem);

}  // namespace sorvane::assist
