#include "samples/loading.h"

#include "samples/folder_scan.h"

namespace sorvane {

void onSampleFound(SampleSet& samples, std::string name, std::string path) {
    samples.samplePaths.push_back(std::move(path));
    samples.sampleNames.push_back(std::move(name));
}

std::optional<SampleSet> walkSamples(const std::string& folder, const KeepWalking& keepWalking) {
    SampleSet samples;
    const bool completed = scanFolder(
        folder, "", true,
        [&samples](std::string name, std::string path) {
            onSampleFound(samples, std::move(name), std::move(path));
        },
        [&samples, &keepWalking] { return keepWalking(samples.size()); });
    if (!completed) {
        return std::nullopt;
    }
    return samples;
}

}  // namespace sorvane
