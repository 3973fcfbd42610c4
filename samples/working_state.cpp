#include "samples/working_state.h"

#include <algorithm>
#include <cstring>

namespace sorvane {

std::string SampleSet::path(std::size_t index) const {
    const Entry& entry = entries_[index];
    const std::string& folder = folders_[entry.folder];
    std::string path;
    path.reserve(folder.size() + entry.length);
    path.append(folder);
    path.append(name(index));
    return path;
}

std::string_view SampleSet::name(std::size_t index) const {
    const Entry& entry = entries_[index];
    const char* chunk = chunks_[entry.position >> 20].get();
    return {chunk + (entry.position & (kChunkBytes - 1)), entry.length};
}

void SampleSet::beginFolder(std::string_view folder) {
    folders_.emplace_back(folder);
}

void SampleSet::add(std::string_view name) {
    // A file name is at most 255 bytes on Linux; a longer one (never seen) gets a chunk of its
    // own size, still addressed by chunk and offset.
    if (used_ > kChunkBytes || kChunkBytes - used_ < name.size()) {
        chunks_.push_back(
            std::make_unique_for_overwrite<char[]>(std::max(kChunkBytes, name.size())));
        used_ = 0;
    }
    std::memcpy(chunks_.back().get() + used_, name.data(), name.size());
    entries_.push_back({(std::uint64_t{chunks_.size() - 1} << 20) | used_,
                        static_cast<std::uint32_t>(folders_.size() - 1),
                        static_cast<std::uint32_t>(name.size())});
    used_ += name.size();
}

std::size_t SampleSet::heapBytes() const {
    std::size_t bytes = chunks_.size() * kChunkBytes + entries_.size() * sizeof(Entry);
    for (const auto& folder : folders_) {
        bytes += folder.capacity();
    }
    return bytes;
}

}  // namespace sorvane
