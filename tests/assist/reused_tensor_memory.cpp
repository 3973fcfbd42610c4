// Training allocates and frees the same tensor buffers at every step. Under the address sanitizer
// each of the large ones is mapped afresh and faulted in a page at a time, which costs the
// engine's tests most of their time in the kernel, and each of the many small ones records its
// stack, fills its start and waits in quarantine; the tool itself keeps freed memory instead
// (ReusedMemory in the engine). The tests keep freed tensor buffers of every size too, by size,
// and poison them while they wait, so that the engine's code reading or writing a buffer after
// its tensor let it go is still reported, as is an access past its end.
#include <c10/core/CPUAllocator.h>
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace sorvane::assist::test {
namespace {

class ReusingAllocator final : public c10::Allocator {
public:
    c10::DataPtr allocate(std::size_t bytes) const override {
        void* data = take(bytes);
        return {data, data, &release, c10::Device(c10::DeviceType::CPU)};
    }
    c10::DeleterFnPtr raw_deleter() const override { return &release; }

    static ReusingAllocator& instance() {
        // Never destroyed: tensors of static lifetime give their buffers back after main.
        static auto* allocator = new ReusingAllocator;
        return *allocator;
    }

private:
    // As the default allocator aligns them.
    static constexpr std::size_t kAlignment = 64;

    void* take(std::size_t bytes) const {
        if (bytes == 0) {
            return nullptr;
        }
        const std::lock_guard lock(mutex_);
        std::vector<void*>& kept = free_[bytes];
        void* data = nullptr;
        if (!kept.empty()) {
            data = kept.back();
            kept.pop_back();
            ASAN_UNPOISON_MEMORY_REGION(data, bytes);
        } else if (posix_memalign(&data, kAlignment, bytes) != 0) {
            throw std::bad_alloc();
        }
        sizes_[data] = bytes;
        return data;
    }

    static void release(void* data) {
        if (data == nullptr) {
            return;
        }
        ReusingAllocator& self = instance();
        {
            const std::lock_guard lock(self.mutex_);
            const auto found = self.sizes_.find(data);
            if (found != self.sizes_.end()) {
                const std::size_t bytes = found->second;
                self.sizes_.erase(found);
                ASAN_POISON_MEMORY_REGION(data, bytes);
                self.free_[bytes].push_back(data);
                return;
            }
        }
        std::free(data);
    }

    mutable std::mutex mutex_;
    mutable std::map<std::size_t, std::vector<void*>> free_;  // poisoned, by size
    mutable std::unordered_map<void*, std::size_t> sizes_;    // in use, and kept when freed
};

class ReusedTensorMemory final : public ::testing::Environment {
public:
    void SetUp() override { c10::SetCPUAllocator(&ReusingAllocator::instance(), 1); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ReusedTensorMemory);

#if defined(__SANITIZE_ADDRESS__)
// What the sanitizer reports of a tensor's buffer stays as it was without the reuse.
TEST(ReusedTensorMemoryTest, StaleAndOverrunningAccessesAreStillReported) {
    // Not a whole number of pages, so that the sanitizer has room to guard its end.
    constexpr std::size_t kBytes = (std::size_t{1} << 20) + 40;
    // Torch keeps threads of its own, which a plain fork would not carry.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto readAfterRelease = [] {
        c10::DataPtr buffer = c10::GetCPUAllocator()->allocate(kBytes);
        auto* bytes = static_cast<volatile unsigned char*>(buffer.get());
        buffer.clear();
        return bytes[10];
    };
    const auto readPastTheEndOfAReusedBuffer = [] {
        c10::GetCPUAllocator()->allocate(kBytes).clear();
        c10::DataPtr buffer = c10::GetCPUAllocator()->allocate(kBytes);
        return static_cast<volatile unsigned char*>(buffer.get())[kBytes];
    };
    EXPECT_DEATH(readAfterRelease(), "use-after-poison");
    EXPECT_DEATH(readPastTheEndOfAReusedBuffer(), "heap-buffer-overflow");
}
#endif

}  // namespace
}  // namespace sorvane::assist::test
