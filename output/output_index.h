// What the output folder holds, by source digest: built from one listing per load and kept current
// by every save, so showing or saving a sample never lists the folder again. It carries the record
// of the outputs the tool accepted unseen, which every save keeps beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/accepted_outputs.h"

namespace sorvane {

// The parts of an output file name "<label>_<32 hex digits>.bmp" (".BMP" too).
struct OutputName {
    std::string label;
    std::string digest;  // lower case
};
std::optional<OutputName> parseOutputName(std::string_view fileName);
// label + "_" + digest + ".bmp"
std::string outputFileName(const std::string& label, const std::string& digest);
// A Linux file system takes names of up to this many bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// The longest label whose output name "<label>_<32 hex digits>.bmp" fits.
inline constexpr std::size_t kMaxLabelBytes = kMaxFileNameBytes - (1 + 32 + 4);
// True when an output named by `label` fits a file name: the one limit the writer and the label
// editor share.
bool outputNameFits(std::string_view label);

class OutputIndex {
public:
    // Lists `folder` once; names that are no output are left out. `acceptedRecord`: the file of
    // the outputs accepted unseen (empty: none, and every output is the person's).
    static OutputIndex read(const std::string& folder, const std::string& acceptedRecord = {});

    // The file names of the outputs made from the source with this digest.
    const std::vector<std::string>& namesOf(const std::string& digest) const;
    // The label of this digest's output: one that differs from `nameLabel` (the label in the
    // source's name) at most in ASCII case when there is one, else the first listed.
    std::optional<std::string> savedLabel(const std::string& digest,
                                          const std::string& nameLabel) const;

    // An output of this digest whose label differs from `nameLabel` beyond ASCII case: the same
    // picture saved under another sample's label.
    std::optional<std::string> otherLabelOutput(const std::string& digest,
                                                const std::string& nameLabel) const;

    // The output of this digest was saved under the engine's sure proposal and the person has
    // not saved it since.
    bool acceptedUnseen(const std::string& digest) const {
        return accepted_.contains(digest) && !namesOf(digest).empty();
    }
    AcceptedOutputs& accepted() { return accepted_; }
    const AcceptedOutputs& accepted() const { return accepted_; }

    void add(const std::string& fileName);
    // After a save: the digest now has only this output.
    void replaceAll(const std::string& digest, const std::string& fileName);
    void remove(const std::string& digest, const std::string& fileName);

private:
    std::unordered_map<std::string, std::vector<std::string>> byDigest_;
    AcceptedOutputs accepted_;
};

}  // namespace sorvane
