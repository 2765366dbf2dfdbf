// The configuration file (-c).
//
// Every value is checked for its type before it is read, so that a refusal can
// name the member and what it must be. rapidjson's own checks (RAPIDJSON_ASSERT,
// which the build makes throw std::logic_error, see tool/cli/json.h) stay behind
// them; ParseTarget catches either and refuses the file.

#include "tool/cli/config_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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

const char* const c_expectInt = "an integer from -2147483648 to 2147483647";
const char* const c_expectUint = "an integer from 0 to 4294967295";

// One object of the file. Every member is read as the type the tool reads it
// as; a member of another type (16.5 or "fast" for an integer, -1 for an
// unsigned one, a number out of range) throws an error that names the member
// and what it must be. The object remembers the keys asked for, so that the
// ones no reader knows can be reported.
class QvConfigObject {
public:
    // path: the object's place in the file ("" for the top, "stress", ...).
    QvConfigObject(const rapidjson::Value& value, std::string path) : m_value(value), m_path(std::move(path)) {
        if (!m_value.IsObject()) throw std::runtime_error(Quoted(m_path) + " must be an object");
    }

    // The member, or nullptr when absent; either way the key is a known one.
    const rapidjson::Value* Find(const char* key) {
        m_known.insert(key);
        auto it = m_value.FindMember(key);
        return it == m_value.MemberEnd() ? nullptr : &it->value;
    }
    std::optional<int> Int(const char* key) {
        const rapidjson::Value* v = Find(key);
        if (!v) return std::nullopt;
        return AsInt(*v, Path(key));
    }
    std::optional<unsigned> Uint(const char* key) {
        const rapidjson::Value* v = Find(key);
        if (!v) return std::nullopt;
        if (!v->IsUint()) throw Mismatch(Path(key), c_expectUint);
        return v->GetUint();
    }
    std::optional<double> Number(const char* key) {
        const rapidjson::Value* v = Find(key);
        if (!v) return std::nullopt;
        if (!v->IsNumber()) throw Mismatch(Path(key), "a number");
        return v->GetDouble();
    }
    // Copies an integer member when present; tells whether it was.
    bool CopyInt(const char* key, int& member) {
        std::optional<int> v = Int(key);
        if (v) member = *v;
        return v.has_value();
    }

    // The member's place in the file, as the messages name it.
    std::string Path(const std::string& key) const { return m_path.empty() ? key : m_path + "." + key; }

    static int AsInt(const rapidjson::Value& value, const std::string& path) {
        if (!value.IsInt()) throw Mismatch(path, c_expectInt);
        return value.GetInt();
    }

    // The keys of the object no read asked for, each once, in the file's order.
    std::vector<std::string> UnknownKeys() const {
        std::vector<std::string> keys;
        for (const auto& member : m_value.GetObject()) {
            std::string key(member.name.GetString(), member.name.GetStringLength());
            if (m_known.count(key) == 0 && std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
        return keys;
    }

private:
    static std::string Quoted(const std::string& text) { return "key \"" + text + "\""; }
    static std::runtime_error Mismatch(const std::string& path, const char* expected) {
        return std::runtime_error(Quoted(path) + " must be " + expected);
    }

    const rapidjson::Value& m_value;
    std::string m_path;
    std::set<std::string, std::less<>> m_known;
};

// A key that no reader knows is ignored, with a word: a misspelt "memorytest"
// would otherwise leave its tests unset without anyone noticing.
void WarnUnknownKeys(const std::string& file, const QvConfigObject& object) {
    for (const std::string& key : object.UnknownKeys())
        std::cerr << "warning: config file " << file << ": unknown key \"" << object.Path(key) << "\" ignored"
                  << std::endl;
}

void ReadPcie(QvConfigObject& value, QvDiagPcieTarget& target) {
    if (std::optional<double> speed = value.Number("speed")) target.speed = static_cast<float>(*speed);
    value.CopyInt("width", target.width);
    const bool h2d = value.CopyInt("bw_h2d", target.bw_h2d);
    const bool d2h = value.CopyInt("bw_d2h", target.bw_d2h);
    const bool both = value.CopyInt("bw_h2d_d2h", target.bw_h2d_d2h);
    value.CopyInt("bw_uni_p2p", target.bw_uni_p2p);
    value.CopyInt("bw_bi_p2p", target.bw_bi_p2p);
    // The other dies' targets follow die 0's unless given.
    if (!value.CopyInt("bw_h2d_slave", target.bw_h2d_slave) && h2d) target.bw_h2d_slave = target.bw_h2d / 2 - 2000;
    if (!value.CopyInt("bw_d2h_slave", target.bw_d2h_slave) && d2h) target.bw_d2h_slave = target.bw_d2h;
    if (!value.CopyInt("bw_h2d_d2h_slave", target.bw_h2d_d2h_slave) && both)
        target.bw_h2d_d2h_slave = target.bw_h2d_d2h / 2;
}

void ReadQvlk(QvConfigObject& value, QvDiagQvlkTarget& target) {
    value.CopyInt("bw_uni_p2p", target.bw_uni_p2p);
    value.CopyInt("bw_bi_p2p", target.bw_bi_p2p);
}

void ReadMemory(QvConfigObject& value, QvDiagMemoryTarget& target) {
    target.test_indexes.clear();
    if (const rapidjson::Value* indexes = value.Find("test_indexes"); indexes && indexes->IsArray()) {
        const std::string path = value.Path("test_indexes");
        for (const rapidjson::Value& index : indexes->GetArray())
            target.test_indexes.push_back(
                QvConfigObject::AsInt(index, path + "[" + std::to_string(target.test_indexes.size()) + "]"));
    }
    value.CopyInt("mc_stress_cycles", target.mc_stress_cycles);
}

void ReadStress(QvConfigObject& value, QvDiagStressTarget& target) {
    // Durations and thread counts are bounded: a slip of the pen must not start
    // a run of years or more threads than the process can hold.
    auto boundedSeconds = [](const char* key, unsigned seconds) {
        if (seconds <= static_cast<unsigned>(c_stressMaxDuration)) return seconds;
        spdlog::warn("Stress target {} {} is too large, change it to {}s", key, seconds, c_stressMaxDuration);
        return static_cast<unsigned>(c_stressMaxDuration);
    };
    if (value.CopyInt("runtime", target.runtime)) {
        if (target.runtime < c_stressMinDuration) {
            spdlog::warn("Stress target runtime {} is too small, change it to {}s", target.runtime,
                         c_stressMinDuration);
            target.runtime = c_stressMinDuration;
        }
        target.runtime = static_cast<int>(boundedSeconds("runtime", static_cast<unsigned>(target.runtime)));
    }
    if (std::optional<int> random = value.Int("random")) target.random = *random != 0;
    if (std::optional<unsigned> burnType = value.Uint("burn_type"))
        target.burn_type = *burnType > 2 ? 2 : static_cast<int>(*burnType);
    if (std::optional<unsigned> on = value.Uint("cpu_stress_enable")) target.cpu_stress_enable = *on != 0;
    if (std::optional<unsigned> threads = value.Uint("cpu_stress_threads")) {
        target.cpu_stress_threads = *threads;
        if (target.cpu_stress_threads > c_cpuStressMaxThreads) {
            spdlog::warn("Stress target cpu_stress_threads {} is too large, change it to {}",
                         target.cpu_stress_threads, c_cpuStressMaxThreads);
            target.cpu_stress_threads = c_cpuStressMaxThreads;
        }
    }
    if (std::optional<unsigned> seconds = value.Uint("cpu_stress_runtime"))
        target.cpu_stress_runtime = boundedSeconds("cpu_stress_runtime", *seconds);
    if (std::optional<unsigned> on = value.Uint("d2d_stress_enable")) target.d2d_stress_enable = *on != 0;
    if (std::optional<unsigned> seconds = value.Uint("gpu_max_async_delay"))
        target.gpu_max_async_delay = boundedSeconds("gpu_max_async_delay", *seconds);
}

// Reads one section when it is present and warns about its unknown keys.
template <typename Member>
bool ReadSection(const std::string& file, const rapidjson::Value* value, const char* name,
                 void (*read)(QvConfigObject&, Member&), Member& member) {
    if (!value) return false;
    QvConfigObject object(*value, name);
    read(object, member);
    WarnUnknownKeys(file, object);
    return true;
}

// The file's top object into the target: sections present are read, absent
// ones set the values that stand for "not configured".
void ReadTarget(const std::string& file, QvConfigObject& top, QvDiagTarget& target) {
    const rapidjson::Value* pcie = top.Find("pcie");
    const rapidjson::Value* qvlk = top.Find("selvolink");
    const rapidjson::Value* memory = top.Find("memorytest");
    const rapidjson::Value* stress = top.Find("stress");
    const rapidjson::Value* tempDiff = top.Find("temp_diff");
    WarnUnknownKeys(file, top);

    if (!ReadSection(file, pcie, "pcie", ReadPcie, target.pcie)) {
        QvDiagPcieTarget& p = target.pcie;
        p.speed = -1.0f;
        p.width = p.bw_h2d = p.bw_d2h = p.bw_h2d_d2h = -1;
        p.bw_uni_p2p = p.bw_bi_p2p = -1;
    }
    if (!ReadSection(file, qvlk, "selvolink", ReadQvlk, target.qvlk))
        target.qvlk.bw_uni_p2p = target.qvlk.bw_bi_p2p = -1;
    if (!ReadSection(file, memory && memory->IsObject() ? memory : nullptr, "memorytest", ReadMemory,
                     target.memory)) {
        target.memory.test_indexes.clear();
        target.memory.mc_stress_cycles = 0;
    }
    if (!ReadSection(file, stress, "stress", ReadStress, target.stress)) target.stress.runtime = 0;
    target.temp_diff = tempDiff ? QvConfigObject::AsInt(*tempDiff, "temp_diff") : 10;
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
        QvConfigObject top(doc, "");
        ReadTarget(path, top, *target);
        return 0;
    } catch (const std::exception& e) {
        // The type error leaves errno as whatever an earlier call set; give the
        // message a cause that fits, then name the member and what it must be.
        errno = EINVAL;
        std::cerr << "Parse diag target failed, " << std::strerror(errno) << std::endl;
        return refuse(e.what());
    }
}

int QvDiagConfigReader::ParseDiagPcieObject(const rapidjson::Value& value, QvDiagPcieTarget& target) {
    QvConfigObject object(value, "pcie");
    ReadPcie(object, target);
    return 0;
}

int QvDiagConfigReader::ParseDiagQvlkObject(const rapidjson::Value& value, QvDiagQvlkTarget& target) {
    QvConfigObject object(value, "selvolink");
    ReadQvlk(object, target);
    return 0;
}

int QvDiagConfigReader::ParseDiagMemoryTestObject(const rapidjson::Value& value, QvDiagMemoryTarget& target) {
    QvConfigObject object(value, "memorytest");
    ReadMemory(object, target);
    return 0;
}

int QvDiagConfigReader::ParseDiagStressObject(const rapidjson::Value& value, QvDiagStressTarget& target) {
    QvConfigObject object(value, "stress");
    ReadStress(object, target);
    return 0;
}

}  // namespace qvdiag
