#include "samples/loading.h"

namespace sorvane {
namespace {

class SampleSetVisitor : public FolderVisitor {
public:
    SampleSetVisitor(SampleSet& samples, WalkReport& report) : samples_(samples), report_(report) {}
    void folder(std::string_view base) override { samples_.beginFolder(base); }
    void file(std::string_view name) override { samples_.add(name); }
    void unreadable(std::string_view base, int error) override {
        if (report_.unreadableFolders++ == 0) {
            report_.firstUnreadable = base;
            report_.firstError = error;
        }
    }

private:
    SampleSet& samples_;
    WalkReport& report_;
};

}  // namespace

std::optional<SampleSet> walkSamples(const std::string& folder, const KeepWalking& keepWalking,
                                     const WalkPacing& pacing, WalkReport* report,
                                     const std::vector<std::string>& skipped) {
    SampleSet samples;
    WalkReport found;
    SampleSetVisitor visitor(samples, found);
    const KeepGoing keepGoing = [&] { return keepWalking(samples.size()); };
    if (!walkFolder(folder, "", true, visitor, keepGoing, pacing, skipped)) {
        return std::nullopt;
    }
    if (report) {
        *report = std::move(found);
    }
    return samples;
}

}  // namespace sorvane
