/*
 * Parses and builds output file names and keeps a map from source digest to the names found for
 * it. Reading a folder passes each listed name through add, which drops those that do not parse,
 * and the label queries parse the stored names again. They use the result unchecked, so a name
 * given to replaceAll must parse too.
 */
#include "output/output_index.h"

#include <algorithm>

#include "platform/files.h"

namespace sorvane {
namespace {

constexpr std::size_t kDigestLength = 32;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<OutputName> parseOutputName(std::string_view fileName) {
    constexpr std::string_view kExtension = ".bmp";
    constexpr std::size_t kTail = 1 + kDigestLength + kExtension.size();  // "_" digest ".bmp"
    if (fileName.size() <= kTail) {
        return std::nullopt;  // an output has a label of at least one character
    }
    const std::string_view extension = fileName.substr(fileName.size() - kExtension.size());
    if (!std::equal(extension.begin(), extension.end(), kExtension.begin(),
                    [](char a, char b) { return lowered(a) == b; })) {
        return std::nullopt;
    }
    // Counting back from the end lets a label hold underscores itself: "a_b_", 32 digits and
    // ".bmp" make 40 bytes, so the separator is at 40 - 37 = 3 and the label is "a_b".
    const std::size_t underscore = fileName.size() - kTail;
    if (fileName[underscore] != '_') {
        return std::nullopt;
    }
    OutputName name;
    name.label = std::string(fileName.substr(0, underscore));
    for (const char c : fileName.substr(underscore + 1, kDigestLength)) {
        if (!isHexDigit(c)) {
            return std::nullopt;
        }
        // Map keys come from here in lower case, and lookups do not fold case, so callers must
        // pass lower-case digests.
        name.digest.push_back(lowered(c));
    }
    return name;
}

std::string outputFileName(const std::string& label, const std::string& digest) {
    return label + "_" + digest + ".bmp";
}

// 218 + 1 + 32 + 4 = 255; this ties the header's literal 32 to kDigestLength.
static_assert(kMaxLabelBytes + 1 + kDigestLength + 4 == kMaxFileNameBytes);

bool outputNameFits(std::string_view label) {
    return label.size() <= kMaxLabelBytes;
}

OutputIndex OutputIndex::read(const std::string& folder, const std::string& acceptedRecord) {
    OutputIndex index;
    if (!acceptedRecord.empty()) {
        index.accepted_ = AcceptedOutputs::read(acceptedRecord);
    }
    // A folder that cannot be opened lists no names, so it gives the same index as an empty one.
    for (const std::string& name : files::listNames(folder)) {
        index.add(name);
    }
    return index;
}

// The reference points into the map, or to a shared empty list; removing the digest's last name
// invalidates it.
const std::vector<std::string>& OutputIndex::namesOf(const std::string& digest) const {
    static const std::vector<std::string> kNone;
    const auto it = byDigest_.find(digest);
    return it == byDigest_.end() ? kNone : it->second;
}

std::optional<std::string> OutputIndex::savedLabel(const std::string& digest,
                                                   const std::string& nameLabel) const {
    const auto& names = namesOf(digest);
    if (names.empty()) {
        return std::nullopt;
    }
    const auto sameLetters = [&nameLabel](const std::string& label) {
        // Passing both ends makes labels of different lengths unequal instead of reading past the
        // shorter one.
        return std::equal(label.begin(), label.end(), nameLabel.begin(), nameLabel.end(),
                          [](char a, char b) { return lowered(a) == lowered(b); });
    };
    for (const std::string& name : names) {
        std::string label = parseOutputName(name)->label;
        if (sameLetters(label)) {
            return label;
        }
    }
    return parseOutputName(names.front())->label;
}

std::optional<std::string> OutputIndex::otherLabelOutput(const std::string& digest,
                                                         const std::string& nameLabel) const {
    for (const std::string& name : namesOf(digest)) {
        const std::string label = parseOutputName(name)->label;
        if (!std::equal(label.begin(), label.end(), nameLabel.begin(), nameLabel.end(),
                        [](char a, char b) { return lowered(a) == lowered(b); })) {
            return name;
        }
    }
    return std::nullopt;
}

void OutputIndex::add(const std::string& fileName) {
    if (auto parsed = parseOutputName(fileName)) {
        auto& names = byDigest_[parsed->digest];
        // Adding a listed name again changes nothing, and the order of arrival stays, which
        // savedLabel's fallback to the first name relies on.
        if (std::find(names.begin(), names.end(), fileName) == names.end()) {
            names.push_back(fileName);
        }
    }
}

void OutputIndex::replaceAll(const std::string& digest, const std::string& fileName) {
    byDigest_[digest] = {fileName};
}

void OutputIndex::remove(const std::string& digest, const std::string& fileName) {
    const auto it = byDigest_.find(digest);
    if (it == byDigest_.end()) {
        return;
    }
    std::erase(it->second, fileName);
    // Dropping the emptied entry keeps digests without outputs out of the map.
    if (it->second.empty()) {
        byDigest_.erase(it);
    }
}

}  // namespace sorvane
