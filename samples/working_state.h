// The tool's working state: one instance for the life of the process, owned by the labelling
// session.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// The samples of a load, numbered from 1 by the tool (index k - 1 here). Sets run to millions of
// files, so nothing is kept per sample but its name's bytes in a shared arena and 16 bytes of
// reference; a folder's path is kept once for all its files. Nothing once stored ever moves.
class SampleSet {
public:
    SampleSet() = default;
    SampleSet(SampleSet&&) noexcept = default;
    SampleSet& operator=(SampleSet&&) noexcept = default;

    std::int64_t size() const { return static_cast<std::int64_t>(entries_.size()); }
    // True when the 1-based number k names a sample.
    bool names(std::int64_t k) const { return k >= 1 && k <= size(); }

    // The full path and the bare file name (extension included) of sample index + 1.
    std::string path(std::size_t index) const;
    std::string_view name(std::size_t index) const;

    // The files that follow belong to `folder` (its path ending in "/").
    void beginFolder(std::string_view folder);
    // Appends a file of the current folder.
    void add(std::string_view name);

    // Heap bytes the set holds, for the walk's own measurements.
    std::size_t heapBytes() const;

private:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    struct Entry {
        std::uint64_t position;  // chunk index << 20 | offset in the chunk
        std::uint32_t folder;
        std::uint32_t length;
    };
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_ = kChunkBytes;  // bytes used in the last chunk; full when there is none
    std::deque<Entry> entries_;       // a deque: growing never copies what is listed
    std::vector<std::string> folders_;
};

struct WorkingState {
    SampleSet samples;
    std::int32_t position = 0;  // 1-based number of the sample on display, or 0; within the list
    std::string runDirectory;   // no trailing "/"

    // Which load a walk's hand-over belongs to: one that a newer load replaced is dropped.
    std::uint64_t loadGeneration = 0;
};

}  // namespace sorvane
