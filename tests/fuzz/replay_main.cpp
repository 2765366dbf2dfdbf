// Replays a fuzz target's corpus without libFuzzer, as a regression test of the
// normal build: every regular file of each folder (or each file) named on the
// command line, in name order, goes once through LLVMFuzzerTestOneInput. A crash,
// a sanitizer report or an abort fails the run; an empty corpus fails too, so a
// mistyped folder cannot pass unnoticed.
//
//   fuzz_driver_text tests/fuzz/corpus/driver_text
//   fuzz_driver_text --skip NAME tests/fuzz/corpus/driver_text   (NAME: a file name to leave out)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    std::set<std::string> skipped;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--skip" && i + 1 < argc) {
            skipped.insert(argv[++i]);
        } else if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(arg);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    size_t run = 0;
    for (const auto& path : inputs) {
        if (skipped.count(path.filename().string())) {
            std::printf("skipped %s\n", path.c_str());
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::printf("%s (%zu bytes)\n", path.c_str(), data.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        ++run;
    }
    std::printf("%zu inputs replayed\n", run);
    return run == 0 ? 1 : 0;
}
