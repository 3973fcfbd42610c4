/*
 * Keeps a set of digests in memory and mirrors it in a text file: a header line with a format
 * version, then one digest a line. Reading parses the file into the set, and a failed read leaves
 * the set empty with the error remembered. Additions and removals change the set first and then
 * rewrite the whole file from it. That remembered error blocks each later write, so a record that
 * could not be understood is not replaced by an empty one. Failures are reported as errno values,
 * with 0 for success.
 */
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

// Without this, a digest line ending in "\r\n" would be 33 characters long and isDigest would
// reject it.
std::string_view withoutLineEnd(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

AcceptedOutputs AcceptedOutputs::read(const std::string& path) {
    AcceptedOutputs record;
    record.path_ = path;
    // One byte over the limit is asked for so that a file of exactly the limit passes while a
    // longer one is detected, not silently cut short.
    const files::ReadResult read = files::readFilePrefix(path, kMaxAcceptedRecordBytes + 1);
    if (read.error == ENOENT) {
        return record;  // nothing was accepted yet, or the outputs are of an earlier version
    }
    if (!read.ok()) {
        record.readError_ = read.error;
        return record;
    }
    if (read.bytes.size() > kMaxAcceptedRecordBytes) {
        record.readError_ = EFBIG;
        return record;
    }
    const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()),
                                read.bytes.size());
    if (!parse(text, record.digests_)) {
        record.readError_ = ENOTSUP;
        // parse may have added digests before it failed, so they are dropped.
        record.digests_.clear();
    }
    return record;
}

// Lines that are neither a leading header nor a digest are skipped, and a record without a header
// is still accepted.
bool AcceptedOutputs::parse(std::string_view text, std::unordered_set<std::string>& digests) {
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = withoutLineEnd(text.substr(0, end));
        // The last line may lack '\n'. Then `end` is npos, and `end + 1` would wrap to 0 and
        // repeat the same text forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (first && line.starts_with(kAcceptedRecordHeader)) {
            std::string_view rest = line.substr(kAcceptedRecordHeader.size());
            // With nothing but spaces left, the search gives npos; min clamps it to the size, and
            // from_chars then fails on the empty range, refusing the record.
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
    // Sorting makes the file's content depend on the set alone, not on hash order. The views point
    // into `digests`, which must not change meanwhile.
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

int AcceptedOutputs::write() const {
    if (path_.empty()) {
        return EINVAL;
    }
    if (readError_ != 0) {
        return readError_;  // writing would lose what the record holds
    }
    const std::string content = text(digests_);
    return files::replaceFile(path_, reinterpret_cast<const std::uint8_t*>(content.data()),
                              content.size());
}

// Both change the set in place and undo the change when the write fails: a copy of the whole
// set for each of thousands of accepts would cost more than the writes.
int AcceptedOutputs::add(const std::vector<std::string>& digests) {
    std::vector<std::string> added;
    for (const std::string& digest : digests) {
        if (!digests_.contains(digest)) {
            added.push_back(digest);
        }
    }
    // An unreadable record or an empty path goes on to write(), so the caller gets the error even
    // when nothing is new.
    if (added.empty() && readError_ == 0 && !path_.empty()) {
        return 0;  // all there already
    }
    digests_.insert(added.begin(), added.end());
    if (const int error = write(); error != 0) {
        // Only digests that were absent before the call are in `added`, so the undo leaves earlier
        // ones in place.
        for (const std::string& digest : added) {
            digests_.erase(digest);
        }
        return error;
    }
    return 0;
}

int AcceptedOutputs::drop(const std::string& digest) {
    if (digests_.erase(digest) == 0) {
        return 0;
    }
    if (const int error = write(); error != 0) {
        digests_.insert(digest);
        return error;
    }
    return 0;
}

}  // namespace sorvane
