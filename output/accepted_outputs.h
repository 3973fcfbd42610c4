// Which outputs the tool saved under the engine's sure proposals without the person seeing them,
// by source digest. The record lives in the run directory (accepted.txt), so that training, the
// export and its check tell them from the outputs the person settled. An output whose digest is
// not in it is the person's: outputs made before there was a record count as theirs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvane {

// The record's first line, followed by the version of its format; then one digest a line.
inline constexpr std::string_view kAcceptedRecordHeader = "sorvane-accepted";
inline constexpr int kAcceptedRecordVersion = 1;
// A record is 33 bytes an output: this holds two million. A larger file is not read (EFBIG), so a
// huge or sparse one cannot take the memory, and is never written over.
inline constexpr std::size_t kMaxAcceptedRecordBytes = std::size_t{64} << 20;

class AcceptedOutputs {
public:
    // No record: every output is the person's, and nothing can be added.
    AcceptedOutputs() = default;
    // Reads the record at `path`; a missing file is an empty record. A record that exists but
    // cannot be read, is too large, or is of a newer format, sets readError() and is never
    // written over.
    static AcceptedOutputs read(const std::string& path);

    // 0, or why the record could not be taken (an errno; EFBIG over kMaxAcceptedRecordBytes,
    // ENOTSUP for a newer format).
    int readError() const { return readError_; }
    bool contains(const std::string& digest) const { return digests_.contains(digest); }
    std::size_t size() const { return digests_.size(); }
    const std::unordered_set<std::string>& digests() const { return digests_; }

    // Adds `digests` and replaces the record atomically. 0, or the errno of the failed step:
    // the record, in memory and on disk, then stays as it was.
    int add(const std::vector<std::string>& digests);
    // The person settled the output of `digest`: it leaves the record, which is replaced
    // atomically when it held it. 0, or the errno of the failed write (it then stays accepted).
    int drop(const std::string& digest);

    // The record's text for `digests`, in byte order.
    static std::string text(const std::unordered_set<std::string>& digests);
    // The digests in a record's text; false for a newer format.
    static bool parse(std::string_view text, std::unordered_set<std::string>& digests);

private:
    int write() const;

    std::string path_;
    std::unordered_set<std::string> digests_;
    int readError_ = 0;
};

}  // namespace sorvane
