// Every input of the fuzz corpus, the seeds and each input that once made the
// fuzzer fail, run again through the fuzz entry point in the normal builds:
// with the sanitizers in build/asan/, plainly in build/release/.
#include "../scratch_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, EveryInputRunsToItsEnd)
{
    ASSERT_TRUE(std::filesystem::is_directory(KORVANE_FUZZ_CORPUS));
    for (const auto& entry : std::filesystem::directory_iterator(KORVANE_FUZZ_CORPUS)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = read_file(entry.path()).value();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}
