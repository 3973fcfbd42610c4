#include "assist/tuning.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace sorvane::assist {
namespace {

// glibc's defaults for both thresholds.
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;

std::mutex allocatorMutex;
int trainingsRunning = 0;  // guarded by allocatorMutex

}  // namespace

TrainingTuning::TrainingTuning() : thread_(static_cast<id_t>(syscall(SYS_gettid))) {
    errno = 0;
    previousNice_ = getpriority(PRIO_PROCESS, thread_);
    setpriority(PRIO_PROCESS, thread_, std::max(previousNice_, kNice));
    const std::lock_guard lock(allocatorMutex);
    if (trainingsRunning++ == 0) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
}

TrainingTuning::~TrainingTuning() {
    {
        const std::lock_guard lock(allocatorMutex);
        if (--trainingsRunning == 0) {
            mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
            mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
            malloc_trim(0);
        }
    }
    setpriority(PRIO_PROCESS, thread_, previousNice_);
}

}  // namespace sorvane::assist
