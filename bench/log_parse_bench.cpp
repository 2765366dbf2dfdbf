// `qv-kestrin log -p` over a generated 1 GiB syslog (1% of its lines messages
// that the sub-command counts) against `grep -c -E 'QVCD|SDK\.'` over the same
// file, measured in one run: throughput of log -p as a ratio of grep's (target:
// at least 0.5) and the peak memory of log -p (target: flat, a few MB). Both run
// as child processes from an argument vector, each the best of three taken in
// turns; the file is read once before, so both read it from the page cache.
// The file lives in a temporary folder that is
// removed at the end.
//
//   cmake --preset release && cmake --build --preset release --target log_parse_bench qv-kestrin
//   build/release/bench/log_parse_bench [MiB]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Ordinary traffic of a GPU server's kernel log, and the three shapes of driver
// messages that log -p counts.
const char* const c_ordinary[] = {
    "kernel: [ 1234.567890] usb 1-1: new high-speed USB device number 2 using xhci_hcd",
    "systemd[1]: Started Session 3 of User root.",
    "sshd[2211]: Accepted publickey for admin from 10.0.0.5 port 51422 ssh2: RSA SHA256:Zk3uQ1x0aVbWcR",
    "kernel: [ 1235.000001] EXT4-fs (nvme0n1p2): mounted filesystem with ordered data mode. Opts: (null)",
    "CRON[3321]: (root) CMD (command -v debian-sa1 > /dev/null && debian-sa1 1 1)",
    "kernel: [ 1236.100000] pcieport 0000:00:01.0: AER: Corrected error received: 0000:00:01.0",
    "NetworkManager[812]: <info>  [1702544298.1234] device (eth0): state change: activated -> activated",
    "kernel: [ 1237.200000] audit: type=1400 audit(1702544299.123:45): apparmor=\"STATUS\" pid=900",
    "kernel: [ 1238.300000] qvgpu 0000:03:00.0: [drm] fence fallback timer expired on ring sdma0",
    "systemd-logind[700]: New session 42 of user admin.",
};
const char* const c_counted[] = {
    "kernel: [ 1239.400000] qvgpu: GPU.B300.D1.RAS EID (0000:03:00.0): HbmErr, row 5 failed",
    "kernel: [ 1240.500000] qvgpu: QVCD.B1B00.D0.PCIE.ALERT link speed degraded to 8 GT/s",
    "qvsdk[4000]: SDK.12.runtime.alloc EID (0000:1b:00.0): OutOfMem, 4096 bytes",
};

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "log_parse_bench: %s\n", text.c_str());
    std::exit(1);
}

void Generate(const std::string& path, size_t bytes) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) Fail("cannot create " + path);
    std::mt19937_64 random(20261214);
    std::string block;
    size_t written = 0;
    unsigned second = 0;
    while (written < bytes) {
        block.clear();
        while (block.size() < (1u << 20)) {
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "Dec 14 %02u:%02u:%02u node17 ", second / 3600 % 24, second / 60 % 60,
                          second % 60);
            ++second;
            block += stamp;
            block += random() % 100 == 0 ? c_counted[random() % std::size(c_counted)]
                                         : c_ordinary[random() % std::size(c_ordinary)];
            block += '\n';
        }
        if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) Fail("cannot write " + path);
        written += block.size();
    }
    if (std::fclose(file) != 0) Fail("cannot write " + path);
}

struct Run {
    double seconds = 1e30;  // wall clock
    double cpu = 1e30;      // user + system
    long peakKib = 0;       // maximum resident set
    std::string out;        // standard output
};

// Runs argv with its standard output read through a pipe (GNU grep stops at the
// first match when it writes to /dev/null); fails unless it exits with 0 (or 1
// for grep, "no line selected").
Run RunChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe failed");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Run run;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) Fail("wait failed");
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) Fail(args[0] + " failed");
    auto time = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpu = time(usage.ru_utime) + time(usage.ru_stime);
    run.peakKib = usage.ru_maxrss;
    return run;
}

// The best of three runs each, taken in turns so that both meet the same machine.
void Measure(const std::vector<std::string>& a, Run& bestA, const std::vector<std::string>& b, Run& bestB) {
    for (int i = 0; i < 3; ++i) {
        for (auto [args, best] : {std::pair{&a, &bestA}, std::pair{&b, &bestB}}) {
            Run run = RunChild(*args);
            best->seconds = std::min(best->seconds, run.seconds);
            best->cpu = std::min(best->cpu, run.cpu);
            best->peakKib = std::max(best->peakKib, run.peakKib);
            best->out = run.out;
        }
    }
}

// The first line of a child's output, for the record.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    if (mib == 0) Fail("usage: log_parse_bench [MiB]");
    std::string pattern = (fs::temp_directory_path() / "qv-log-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("cannot create a temporary folder");
    const fs::path dir = pattern;
    const std::string log = (dir / "syslog").string();
    Generate(log, mib << 20);
    const double megabytes = static_cast<double>(fs::file_size(log)) / 1e6;

    const std::vector<std::string> grep = {"grep", "-c", "-E", "QVCD|SDK\\.", log};
    const std::vector<std::string> kestrin = {QV_KESTRIN_PATH, "log", "-p", "-f", log};
    RunChild(grep);  // brings the file into the page cache
    Run bestGrep, bestKestrin;
    Measure(grep, bestGrep, kestrin, bestKestrin);
    // The peak memory once more over a file of a 64th of the size: flat means
    // the same.
    const std::string small = (dir / "small").string();
    Generate(small, std::max<size_t>(1, mib / 64) << 20);
    Run smallRun = RunChild({QV_KESTRIN_PATH, "log", "-p", "-f", small});
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    std::printf("file: %.0f MB, 1%% of the lines counted by log -p\n", megabytes);
    std::printf("grep -c -E 'QVCD|SDK\\.': %6.0f MB/s (cpu %6.0f MB/s), %s lines\n", megabytes / bestGrep.seconds,
                megabytes / bestGrep.cpu, FirstLine(bestGrep.out).c_str());
    std::printf("qv-kestrin log -p:       %6.0f MB/s (cpu %6.0f MB/s), %s\n", megabytes / bestKestrin.seconds,
                megabytes / bestKestrin.cpu, FirstLine(bestKestrin.out).c_str());
    std::printf("log -p / grep throughput: %.2fx wall, %.2fx cpu (target: at least 0.5x)\n",
                bestGrep.seconds / bestKestrin.seconds, bestGrep.cpu / bestKestrin.cpu);
    std::printf("log -p peak memory: %.1f MiB, %.1f MiB over a 64th of the file (target: flat, a few MB)\n",
                static_cast<double>(bestKestrin.peakKib) / 1024, static_cast<double>(smallRun.peakKib) / 1024);
    return 0;
}
