// The configuration file (-c).
//
// rapidjson reports a value of the wrong type or shape (GetInt() on 16.5, a
// member of something that is not an object) through RAPIDJSON_ASSERT, which the
// build defines for every translation unit to throw std::logic_error (see
// tool/CMakeLists.txt); ParseTarget catches it and refuses the file.

#include "tool/cli/config_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <rapidjson/error/en.h>
#include <spdlog/spdlog.h>

#include "tool/file_access.h"

namespace qvdiag {
namespace {

// rapidjson's reader and its value tree recurse once per level of nesting, so a
// file of some hundred thousand brackets overflows the stack. A configuration
// nests three levels; a text nested far deeper is refused.
constexpr int c_maxJsonDepth = 64;
// A configuration is a few hundred bytes; a file far larger (or one without end,
// such as a device) is refused before it is read.
constexpr size_t c_maxConfigBytes = size_t{1} << 20;

bool NestsTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > c_maxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

int QvDiagConfigReader::ReadDiagConfig(const std::string& path, std::string& text, std::string* problem) {
    auto refuse = [problem](const std::string& why) {
        if (problem) *problem = why;
        return 2;
    };
    std::string why;
    const QvFd file = OpenRegularFile(path, why);
    if (file.Get() < 0) return refuse(why);
    const int fd = file.Get();
    std::string content;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        why = std::strerror(errno);
    } else if (static_cast<unsigned long long>(status.st_size) > c_maxConfigBytes) {
        why = "larger than 1 MiB";
    } else {
        // One byte more than allowed tells a file that grew after fstat.
        content.resize(c_maxConfigBytes + 1);
        size_t size = 0;
        while (size < content.size()) {
            ssize_t count = ::read(fd, content.data() + size, content.size() - size);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) why = std::strerror(errno);
            if (count <= 0) break;
            size += static_cast<size_t>(count);
        }
        content.resize(size);
        if (why.empty() && size > c_maxConfigBytes) why = "larger than 1 MiB";
    }
    if (!why.empty()) return refuse(why);
    // The lines joined without their line ends.
    content.erase(std::remove(content.begin(), content.end(), '\n'), content.end());
    text += content;
    return 0;
}

int QvDiagConfigReader::ParseTarget(const std::string& path, QvDiagTarget* target) {
    std::string text;
    std::string problem;
    if (ReadDiagConfig(path, text, &problem) == 2) {
        std::cerr << "Open config file: " << path << " failed, " << problem << std::endl;
        return 2;
    }
    auto refuse = [&path](const std::string& why) {
        std::cerr << "Parse config file: " << path << " failed, " << why << std::endl;
        return 1;
    };
    if (NestsTooDeep(text)) return refuse("nested deeper than " + std::to_string(c_maxJsonDepth) + " levels");
    try {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        if (doc.HasParseError())
            return refuse(std::string("not valid JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()));
        if (!doc.IsObject()) return refuse("not a JSON object");

        QvDiagPcieTarget& pcie = target->pcie;
        if (doc.HasMember("pcie")) {
            ParseDiagPcieObject(doc["pcie"], pcie);
        } else {
            pcie.speed = -1.0f;
            pcie.width = pcie.bw_h2d = pcie.bw_d2h = pcie.bw_h2d_d2h = -1;
            pcie.bw_uni_p2p = pcie.bw_bi_p2p = -1;
        }
        if (doc.HasMember("selvolink")) {
            ParseDiagQvlkObject(doc["selvolink"], target->qvlk);
        } else {
            target->qvlk.bw_uni_p2p = target->qvlk.bw_bi_p2p = -1;
        }
        if (doc.HasMember("memorytest") && doc["memorytest"].IsObject()) {
            ParseDiagMemoryTestObject(doc["memorytest"], target->memory);
        } else {
            target->memory.test_indexes.clear();
            target->memory.mc_stress_cycles = 0;
        }
        if (doc.HasMember("stress"))
            ParseDiagStressObject(doc["stress"], target->stress);
        else
            target->stress.runtime = 0;
        target->temp_diff = doc.HasMember("temp_diff") ? doc["temp_diff"].GetInt() : 10;
        return 0;
    } catch (const std::exception&) {
        // The type error leaves errno as whatever an earlier call set; give the
        // message a cause that fits.
        errno = EINVAL;
        std::cerr << "Parse diag target failed, " << std::strerror(errno) << std::endl;
        return 1;
    }
}

int QvDiagConfigReader::ParseDiagPcieObject(const rapidjson::Value& value, QvDiagPcieTarget& target) {
    auto copy = [&](const char* key, int& member) {
        if (value.HasMember(key)) member = value[key].GetInt();
    };
    if (value.HasMember("speed")) target.speed = static_cast<float>(value["speed"].GetDouble());
    copy("width", target.width);
    copy("bw_h2d", target.bw_h2d);
    copy("bw_d2h", target.bw_d2h);
    copy("bw_h2d_d2h", target.bw_h2d_d2h);
    copy("bw_uni_p2p", target.bw_uni_p2p);
    copy("bw_bi_p2p", target.bw_bi_p2p);
    // The other dies' targets follow die 0's unless given.
    if (value.HasMember("bw_h2d_slave"))
        copy("bw_h2d_slave", target.bw_h2d_slave);
    else if (value.HasMember("bw_h2d"))
        target.bw_h2d_slave = target.bw_h2d / 2 - 2000;
    if (value.HasMember("bw_d2h_slave"))
        copy("bw_d2h_slave", target.bw_d2h_slave);
    else if (value.HasMember("bw_d2h"))
        target.bw_d2h_slave = target.bw_d2h;
    if (value.HasMember("bw_h2d_d2h_slave"))
        copy("bw_h2d_d2h_slave", target.bw_h2d_d2h_slave);
    else if (value.HasMember("bw_h2d_d2h"))
        target.bw_h2d_d2h_slave = target.bw_h2d_d2h / 2;
    return 0;
}

int QvDiagConfigReader::ParseDiagQvlkObject(const rapidjson::Value& value, QvDiagQvlkTarget& target) {
    if (value.HasMember("bw_uni_p2p")) target.bw_uni_p2p = value["bw_uni_p2p"].GetInt();
    if (value.HasMember("bw_bi_p2p")) target.bw_bi_p2p = value["bw_bi_p2p"].GetInt();
    return 0;
}

int QvDiagConfigReader::ParseDiagMemoryTestObject(const rapidjson::Value& value, QvDiagMemoryTarget& target) {
    target.test_indexes.clear();
    if (value.HasMember("test_indexes") && value["test_indexes"].IsArray())
        for (const rapidjson::Value& index : value["test_indexes"].GetArray())
            target.test_indexes.push_back(index.GetInt());
    if (value.HasMember("mc_stress_cycles")) target.mc_stress_cycles = value["mc_stress_cycles"].GetInt();
    return 0;
}

int QvDiagConfigReader::ParseDiagStressObject(const rapidjson::Value& value, QvDiagStressTarget& target) {
    // Durations and thread counts are bounded: a slip of the pen must not start
    // a run of years or more threads than the process can hold.
    auto boundedSeconds = [](const char* key, unsigned seconds) {
        if (seconds <= static_cast<unsigned>(c_stressMaxDuration)) return seconds;
        spdlog::warn("Stress target {} {} is too large, change it to {}s", key, seconds, c_stressMaxDuration);
        return static_cast<unsigned>(c_stressMaxDuration);
    };
    if (value.HasMember("runtime")) {
        target.runtime = value["runtime"].GetInt();
        if (target.runtime < c_stressMinDuration) {
            spdlog::warn("Stress target runtime {} is too small, change it to {}s", target.runtime,
                         c_stressMinDuration);
            target.runtime = c_stressMinDuration;
        }
        target.runtime = static_cast<int>(boundedSeconds("runtime", static_cast<unsigned>(target.runtime)));
    }
    if (value.HasMember("random")) target.random = value["random"].GetInt() != 0;
    if (value.HasMember("burn_type")) {
        unsigned burnType = value["burn_type"].GetUint();
        target.burn_type = burnType > 2 ? 2 : static_cast<int>(burnType);
    }
    if (value.HasMember("cpu_stress_enable")) target.cpu_stress_enable = value["cpu_stress_enable"].GetUint() != 0;
    if (value.HasMember("cpu_stress_threads")) {
        target.cpu_stress_threads = value["cpu_stress_threads"].GetUint();
        if (target.cpu_stress_threads > c_cpuStressMaxThreads) {
            spdlog::warn("Stress target cpu_stress_threads {} is too large, change it to {}",
                         target.cpu_stress_threads, c_cpuStressMaxThreads);
            target.cpu_stress_threads = c_cpuStressMaxThreads;
        }
    }
    if (value.HasMember("cpu_stress_runtime"))
        target.cpu_stress_runtime = boundedSeconds("cpu_stress_runtime", value["cpu_stress_runtime"].GetUint());
    if (value.HasMember("d2d_stress_enable")) target.d2d_stress_enable = value["d2d_stress_enable"].GetUint() != 0;
    if (value.HasMember("gpu_max_async_delay"))
        target.gpu_max_async_delay = boundedSeconds("gpu_max_async_delay", value["gpu_max_async_delay"].GetUint());
    return 0;
}

}  // namespace qvdiag
