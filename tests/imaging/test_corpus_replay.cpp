// Every input a fuzzer kept goes through its harness again on each test run: one corpus
// directory a harness, fuzz/corpus/<name>.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/targets.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

class CorpusReplay : public testing::TestWithParam<std::string> {};

TEST_P(CorpusReplay, EveryKeptInputDecodesSafely) {
    const auto harness = fuzz::harnessNamed(GetParam());
    ASSERT_TRUE(harness.has_value());
    std::size_t replayed = 0;
    // A missing directory makes the iterator throw, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(SORVANE_CORPUS_ROOT) / GetParam())) {
        const auto bytes = test::readFile(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        // The outcome is not compared with anything here, so an input that the decoder merely
        // refuses still passes.
        fuzz::runOnce(*harness, bytes.data(), bytes.size());
        ++replayed;
    }
    // Without this an empty directory would pass with nothing replayed.
    EXPECT_GT(replayed, 0u);
}

// Each string serves as harness name, directory name and test name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay,
                         testing::Values("decode", "bmp", "ico", "pcx", "png", "jpeg", "gif"),
                         [](const testing::TestParamInfo<std::string>& harness) {
                             return harness.param;
                         });

// The list above is fixed, so this looks from the other side and catches a directory that no
// harness answers to.
TEST(CorpusReplay, EveryCorpusDirectoryHasItsHarness) {
    for (const auto& entry : std::filesystem::directory_iterator(SORVANE_CORPUS_ROOT)) {
        EXPECT_TRUE(fuzz::harnessNamed(entry.path().filename().string()).has_value())
            << entry.path();
    }
}

}  // namespace
}  // namespace sorvane
