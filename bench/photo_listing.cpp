// Listing a photo library kept as a folder: 10,000 and 50,000 files in 100 folders, every tenth
// photo with a paired video, listed the way a send to a computer lists it before its first offer.
#include "../tests/support/TempDir.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "transfer/files/PhotoKitAssetSource.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace tandrel;

void touch(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create a library file");
    }
    ::close(fd);
}

void BM_ListFolderLibrary(benchmark::State& state) {
    const auto files = state.range(0);
    testing::TempDir library("tandrel-photo-bench");
    for (std::int64_t i = 0; i < files; ++i) {
        const auto folder = library.path() / ("album-" + std::to_string(i % 100));
        std::filesystem::create_directories(folder);
        const auto stem = "IMG_" + std::to_string(i);
        touch(folder / (stem + ".jpg"));
        if (i % 10 == 0 && ++i < files) {
            touch(folder / (stem + ".mov"));
        }
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        transfer::PhotoKitAssetSource source(true, true,
                                             std::make_shared<platform::FolderPhotoLibrary>(library.path()));
        listed = source.list().size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["resources"] = static_cast<double>(listed);
}

} // namespace

BENCHMARK(BM_ListFolderLibrary)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
