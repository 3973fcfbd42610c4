#include "samples/loading.h"

namespace sorvane {
namespace {

class SampleSetVisitor : public FolderVisitor {
public:
    explicit SampleSetVisitor(SampleSet& samples) : samples_(samples) {}
    void folder(std::string_view base) override { samples_.beginFolder(base); }
    void file(std::string_view name) override { samples_.add(name); }

private:
    SampleSet& samples_;
};

}  // namespace

std::optional<SampleSet> walkSamples(const std::string& folder, const KeepWalking& keepWalking,
                                     const WalkPacing& pacing) {
    SampleSet samples;
    SampleSetVisitor visitor(samples);
    const KeepGoing keepGoing = [&] { return keepWalking(samples.size()); };
    if (!walkFolder(folder, "", true, visitor, keepGoing, pacing)) {
        return std::nullopt;
    }
    return samples;
}

}  // namespace sorvane
