// The run-time settings a training changes for its time and gives back after: the thread's
// priority and the allocator's thresholds.
#pragma once

#include <sys/types.h>

namespace sorvane::assist {

// Lowers the calling thread's priority, and keeps freed memory in the allocator, for its
// lifetime. Training allocates and frees the same buffers of megabytes at every step; left to its
// defaults, glibc returns such memory to the kernel and takes it back a page fault at a time, and
// a good part of a training's CPU goes to the kernel. The allocator's settings are the process's:
// the first of several trainings at once sets them and the last gives back the defaults and the
// memory kept (glibc cannot tell what they were). Raising the priority again may be refused, and
// then the thread keeps the lower one.
class TrainingTuning {
public:
    TrainingTuning();
    ~TrainingTuning();
    TrainingTuning(const TrainingTuning&) = delete;
    TrainingTuning& operator=(const TrainingTuning&) = delete;

    // The priority a training runs at, at least.
    static constexpr int kNice = 10;

private:
    id_t thread_;
    int previousNice_ = 0;
};

}  // namespace sorvane::assist
