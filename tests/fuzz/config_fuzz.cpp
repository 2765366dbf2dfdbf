// The tool's configuration reader (-c FILE) over any file content: it reads the
// file or refuses it, never crashes, and what it accepts stays inside the bounds
// the reader promises (stress durations, thread counts, burn type).

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tool/cli/config_reader.h"

namespace {

using qvdiag::QvDiagConfigReader;
using qvdiag::QvDiagStressTarget;
using qvdiag::QvDiagTarget;
using qvdiag::c_cpuStressMaxThreads;
using qvdiag::c_stressMaxDuration;
using qvdiag::c_stressMinDuration;

// One scratch file per process, removed at exit.
const std::string& ScratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/qv-fuzz-config-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        std::atexit([] { std::remove(ScratchFile().c_str()); });
        // The reader's refusals and warnings would drown the fuzzer's own output.
        spdlog::set_level(spdlog::level::off);
        std::cerr.setstate(std::ios::failbit);
        return std::string(name);
    }();
    return path;
}

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "config fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchFile();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QvDiagTarget target;
    const int ret = QvDiagConfigReader::ParseTarget(path, &target);
    Require(ret == 0 || ret == 1, "a readable file is read (0) or refused (1)");
    if (ret != 0) return 0;
    const QvDiagStressTarget& stress = target.stress;
    Require(stress.runtime == 0 || (stress.runtime >= c_stressMinDuration && stress.runtime <= c_stressMaxDuration),
            "stress runtime within its bounds");
    Require(stress.cpu_stress_threads <= c_cpuStressMaxThreads, "CPU stress threads within the bound");
    Require(stress.cpu_stress_runtime <= static_cast<unsigned>(c_stressMaxDuration), "CPU stress runtime bounded");
    Require(stress.gpu_max_async_delay <= static_cast<unsigned>(c_stressMaxDuration), "async delay bounded");
    Require(stress.burn_type >= 0 && stress.burn_type <= 2, "burn type 0 to 2");
    return 0;
}
