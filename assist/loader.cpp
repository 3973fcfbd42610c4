// Finds and opens the engine's shared library. Nothing here knows Torch: a tool built or
// installed without the engine links this file all the same and gets nullptr.
#include <dlfcn.h>

#include <cstdlib>

#include "assist/advisor.h"
#include "platform/files.h"

namespace sorvane::assist {
namespace {

// The library's one exported symbol: makes an advisor for the given interface version, or
// nullptr for a version it was not built for.
using Factory = Advisor* (*)(int interfaceVersion);
constexpr const char* kFactoryName = "sorvane_assist_create";

// Owns the library handle for as long as the advisor it made lives.
class LoadedAdvisor final : public Advisor {
public:
    LoadedAdvisor(void* library, Advisor* advisor) : library_(library), advisor_(advisor) {}
    ~LoadedAdvisor() override {
        advisor_.reset();
        dlclose(library_);
    }
    LoadedAdvisor(const LoadedAdvisor&) = delete;
    LoadedAdvisor& operator=(const LoadedAdvisor&) = delete;

    ModelLoad loadModel(const std::string& modelFolder, const std::string& setIdentity) override {
        return advisor_->loadModel(modelFolder, setIdentity);
    }
    TrainingReport train(const std::vector<TrainingSample>& samples, const std::string& modelFolder,
                         const std::string& setIdentity,
                         const std::function<bool(double)>& progress) override {
        return advisor_->train(samples, modelFolder, setIdentity, progress);
    }
    TrainingReport relearn(const std::vector<TrainingSample>& samples,
                           const std::string& modelFolder, const std::string& setIdentity,
                           const std::function<bool(double)>& progress) override {
        return advisor_->relearn(samples, modelFolder, setIdentity, progress);
    }
    std::optional<Advice> advise(std::span<const std::uint8_t> picture,
                                 const std::string& nameLabel) const override {
        return advisor_->advise(picture, nameLabel);
    }

private:
    void* library_;
    std::unique_ptr<Advisor> advisor_;
};

void setReason(std::string* reason, std::string text) {
    if (reason != nullptr) {
        *reason = std::move(text);
    }
}

// The library named by the environment, else the one installed beside the executable.
std::optional<std::string> libraryPath(std::string* reason) {
    if (const char* named = std::getenv(kLibraryVariable); named != nullptr) {
        if (*named == '\0') {
            setReason(reason, std::string("the suggestion engine is turned off (") +
                                  kLibraryVariable + " is empty)");
            return std::nullopt;
        }
        return std::string(named);
    }
    const std::string folder = files::executableDirectory();
    if (folder.empty()) {
        setReason(reason, "the executable's folder is unknown");
        return std::nullopt;
    }
    return folder + "/" SORVANE_ASSIST_RELATIVE_DIR "/libsorvane_assist.so";
}

}  // namespace

std::unique_ptr<Advisor> loadAdvisor(std::string* reason) {
    const std::optional<std::string> path = libraryPath(reason);
    if (!path) {
        return nullptr;
    }
    if (!files::pathExists(*path)) {
        setReason(reason, "the suggestion engine is not installed (no " + *path + ")");
        return nullptr;
    }
    // Read when OpenMP and OpenBLAS load with the library: idle pool threads sleep instead of
    // spinning on the cores the window and other programs need, and BLAS keeps to the caller's
    // thread. A value the user set wins.
    setenv("OMP_WAIT_POLICY", "passive", 0);
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    // Torch keeps thread pools and static state that do not survive an unload, so the library
    // stays mapped after dlclose.
    void* library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        const char* error = dlerror();
        setReason(reason, "the suggestion engine did not load: " +
                              std::string(error != nullptr ? error : *path));
        return nullptr;
    }
    const auto factory = reinterpret_cast<Factory>(dlsym(library, kFactoryName));
    Advisor* advisor = factory != nullptr ? factory(kInterfaceVersion) : nullptr;
    if (advisor == nullptr) {
        dlclose(library);
        setReason(reason, "the suggestion engine in " + *path + " is of another version");
        return nullptr;
    }
    return std::make_unique<LoadedAdvisor>(library, advisor);
}

}  // namespace sorvane::assist
