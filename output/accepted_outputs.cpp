#include "output/accepted_outputs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/files.h"

namespace sorvane {
namespace {

constexpr std::size_t kDigestLength = 32;

bool isDigest(std::string_view line) {
    return line.size() == kDigestLength && std::all_of(line.begin(), line.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string_view withoutLineEnd(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

AcceptedOutputs AcceptedOutputs::read(const std::string& path) {
    AcceptedOutputs record;
    record.path_ = path;
    const files::ReadResult read = files::readFile(path);
    if (read.error == ENOENT) {
        return record;  // nothing was accepted yet, or the outputs are of an earlier version
    }
    if (!read.ok()) {
        record.readError_ = read.error;
        return record;
    }
    const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()),
                                read.bytes.size());
    if (!parse(text, record.digests_)) {
        record.readError_ = ENOTSUP;
        record.digests_.clear();
    }
    return record;
}

bool AcceptedOutputs::parse(std::string_view text, std::unordered_set<std::string>& digests) {
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = withoutLineEnd(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (first && line.starts_with(kAcceptedRecordHeader)) {
            std::string_view rest = line.substr(kAcceptedRecordHeader.size());
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            int version = 0;
            const auto [at, error] =
                std::from_chars(rest.data(), rest.data() + rest.size(), version);
            if (error != std::errc() || version > kAcceptedRecordVersion) {
                return false;  // a newer version's: what its lines mean is not known here
            }
        } else if (isDigest(line)) {
            digests.emplace(line);
        }
        first = false;
    }
    return true;
}

std::string AcceptedOutputs::text(const std::unordered_set<std::string>& digests) {
    std::vector<std::string_view> sorted(digests.begin(), digests.end());
    std::sort(sorted.begin(), sorted.end());
    std::string text =
        std::string(kAcceptedRecordHeader) + ' ' + std::to_string(kAcceptedRecordVersion) + '\n';
    text.reserve(text.size() + sorted.size() * (kDigestLength + 1));
    for (const std::string_view digest : sorted) {
        text += digest;
        text += '\n';
    }
    return text;
}

int AcceptedOutputs::write(const std::unordered_set<std::string>& digests) const {
    if (path_.empty()) {
        return EINVAL;
    }
    if (readError_ != 0) {
        return readError_;  // writing would lose what the record holds
    }
    const std::string content = text(digests);
    return files::replaceFile(path_, reinterpret_cast<const std::uint8_t*>(content.data()),
                              content.size());
}

int AcceptedOutputs::add(const std::vector<std::string>& digests) {
    std::unordered_set<std::string> next = digests_;
    next.insert(digests.begin(), digests.end());
    if (next.size() == digests_.size() && readError_ == 0 && !path_.empty()) {
        return 0;  // all there already
    }
    if (const int error = write(next); error != 0) {
        return error;
    }
    digests_ = std::move(next);
    return 0;
}

int AcceptedOutputs::drop(const std::string& digest) {
    if (!digests_.contains(digest)) {
        return 0;
    }
    std::unordered_set<std::string> next = digests_;
    next.erase(digest);
    if (const int error = write(next); error != 0) {
        return error;
    }
    digests_ = std::move(next);
    return 0;
}

}  // namespace sorvane
