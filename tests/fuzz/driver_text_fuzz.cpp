// Driver texts through the C API: each input runs one row of the reading
// catalogue (tests/support/reading_catalogue.h) on one kind of device, the
// files the row names answering the input's texts. The reading must return
// without a crash or a sanitizer report, with a known code, and never store
// more than the room the caller gave (the rows size their buffers exactly, so
// ASan sees a byte written past them).
//
// The input:
//   byte 0           the device kind (c_kinds, modulo their number)
//   up to a newline  the row's name, e.g. "qvSmlGetDieTemperature" or
//                    "qvSmlGetPciEventInfo type 4 room 1"; a name no row has
//                    picks a row by its hash, so every input runs one
//   the rest         the texts of the row's files in the row's order, parted
//                    by the byte 0x1e; a file without a text of its own takes
//                    the last one (one text serves every file)
//
// A die interface file ("smi*/name") is answered by a fake driver channel for
// both dies and, for the readings that open it by name, laid in the device's
// "smi/" and "smi1/" folders; the other files go into the fake host. Every
// other interface file of the channel answers the last text (a reading may
// read more on a kind of device the bundled hosts do not have); other files
// the row does not name are absent, and the host's own files are put back
// after each input. A request file (written, then read) answers the request
// a reading wrote, as a plain file keeps what was written.
//
// Adding a reading is its row in the catalogue; a new device kind (chip
// generation, brand, mode) goes into c_kinds. The rate: ./scripts/fuzz.sh
// prints it (about a thousand inputs a second on one core is the mark).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qvsml.h"
#include "sml/core/driver_interface_manager.h"
#include "sml/core/system_manager.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/reading_catalogue.h"
#include "tests/support/scoped_env.h"

namespace {

// The devices the first byte picks from; each has two dies.
struct DeviceKind {
    unsigned deviceId;
    int isaMajor;  // -1: no ISA version file
    int isaMinor;
    QvSmlDeviceBrand brand;
    QvSmlDeviceVirtualizationMode mode;
};
const DeviceKind c_kinds[] = {
    {0x4001, 10, 0, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},   // a 310
    {0x4020, 10, 88, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},  // a 380
    {0x4140, 15, 3, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_PF},     // a 410, virtualisation host
    {0x4160, 16, 7, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},   // a 410u
    {0x4001, -1, 0, QV_SML_BRAND_QVP, QV_SML_VIRTUALIZATION_NONE},   // brand 1
    {0x0A07, -1, 0, QV_SML_BRAND_QVP, QV_SML_VIRTUALIZATION_NONE},   // brand 1, a harvested P110E
    {0x4100, 15, 22, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},  // a P190
};
constexpr char c_textSeparator = '\x1e';

// The fake host's folder: in memory where the machine has a memory file
// system, since every input writes and removes files (ext4 truncations cost
// more than a reading).
const char* TempFolder() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

std::string Bdf(std::size_t kind) { return "0000:" + std::to_string(10 + kind) + ":00.0"; }

// FNV-1a: a name no row has picks the same row in every build.
std::uint32_t Hash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The fake host with one GPU per kind, the library initialised over it, and
// the files an input laid out.
class World {
public:
    World() {
        for (std::size_t k = 0; k < std::size(c_kinds); ++k) {
            const DeviceKind& kind = c_kinds[k];
            m_gpus.AddGpu({.bdf = Bdf(k), .deviceId = kind.deviceId, .dies = 2, .isaMajor = kind.isaMajor,
                           .isaMinor = kind.isaMinor, .nodeId = static_cast<int>(k) + 1,
                           .gpuId = 0x11 + static_cast<unsigned>(k)});
        }
        m_gpus.LayoutProperties("local_uuid L-0001\n");
        if (qvSmlInit() != QV_SML_SUCCESS) Fail("the library found no device");
        auto* registry = qvsml::QvSystemManager::GetInstance();
        for (std::size_t k = 0; k < std::size(c_kinds); ++k) {
            const unsigned id = registry->GetDeviceIdByBdf(Bdf(k));
            auto device = registry->GetDeviceById(id);
            if (!device) Fail("a device kind was not discovered");
            device->SetDriverDataHandler(m_driver);
            device->SetDeviceBrand(c_kinds[k].brand);
            device->SetDeviceVirtualizationMode(c_kinds[k].mode);
            m_ids.push_back(id);
        }
        for (const qvtest::QvReading& row : qvtest::QvReadings()) m_rows.emplace(row.Key(), &row);
    }

    const qvtest::QvReading& Row(std::string_view name) const {
        if (const auto row = m_rows.find(std::string(name)); row != m_rows.end()) return *row->second;
        const auto& rows = qvtest::QvReadings();
        return rows[Hash(name) % rows.size()];
    }
    unsigned Id(std::size_t kind) const { return m_ids[kind]; }

    // Lays out the row's files for the device of `kind` with the texts.
    void SetFiles(const qvtest::QvReading& row, std::size_t kind, const std::vector<std::string_view>& texts) {
        Clear();
        for (const auto& [name, opcode] : Opcodes()) {
            m_driver->SetFile(0, opcode, std::string(texts.back()));
            m_driver->SetFile(1, opcode, std::string(texts.back()));
        }
        const std::vector<std::string> files = row.Files();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string_view text = texts[std::min(i, texts.size() - 1)];
            const std::string& file = files[i];
            if (file.rfind("smi*/", 0) == 0) {
                const std::string name = file.substr(5);
                SetInterfaceFile(name, text);
                Lay(m_gpus.SmiDir(Bdf(kind), 0) + name, text);
                Lay(m_gpus.SmiDir(Bdf(kind), 1) + name, text);
            } else if (file[0] == '/') {
                Lay(file, text);
            } else if (file.rfind("driver/", 0) == 0) {
                Lay(qvtest::QvFakeGpuHost::c_classDir + Numbered(file.substr(7), kind + 1), text);
            } else {
                Lay(m_gpus.DeviceDir(Bdf(kind)) + "/" + Numbered(file, kind + 1), text);
            }
        }
    }

private:
    [[noreturn]] static void Fail(const char* why) {
        std::fprintf(stderr, "driver_text: %s\n", why);
        std::abort();
    }

    // A family name's "*" as the device's node number.
    static std::string Numbered(std::string file, std::size_t node) {
        for (std::size_t at; (at = file.find('*')) != std::string::npos;) file.replace(at, 1, std::to_string(node));
        return file;
    }

    // The driver's interface files by name.
    static const std::map<std::string, qvsml::selvo_smi_opcode>& Opcodes() {
        static const auto opcodes = [] {
            std::map<std::string, qvsml::selvo_smi_opcode> byName;
            for (int op = 0; op < qvsml::SELVO_SMI_OPCODE_COUNT; ++op) {
                const auto opcode = static_cast<qvsml::selvo_smi_opcode>(op);
                const std::string name = qvsml::QvDriverInterfaceManager::GetDriverInterface(opcode);
                if (!name.empty()) byName.emplace(name, opcode);
            }
            return byName;
        }();
        return opcodes;
    }

    void SetInterfaceFile(const std::string& name, std::string_view text) {
        const auto opcode = Opcodes().find(name);
        if (opcode == Opcodes().end()) return;
        m_driver->SetFile(0, opcode->second, std::string(text));
        m_driver->SetFile(1, opcode->second, std::string(text));
    }

    // Writes a host file, keeping the host's own text (read once) to put back.
    void Lay(const std::string& hostPath, std::string_view text) {
        auto own = m_own.find(hostPath);
        if (own == m_own.end()) {
            std::optional<std::string> text;
            if (m_gpus.Host().Exists(hostPath)) text = m_gpus.Host().Read(hostPath);
            own = m_own.emplace(hostPath, std::move(text)).first;
        }
        m_laid.push_back(&*own);
        m_gpus.Host().File(hostPath, text);
    }

    // Back to the host without an input's files; the channel's records are
    // dropped so that a long run keeps its memory flat.
    void Clear() {
        for (const auto* laid : m_laid) {
            const auto& [path, own] = *laid;
            if (own) {
                m_gpus.Host().File(path, *own);
            } else {
                unlink(m_gpus.Host().Real(path).c_str());
            }
        }
        m_laid.clear();
        m_driver->written.clear();
        m_driver->log.clear();
        m_driver->fetches.clear();
    }

    const qvtest::QvScopedEnv m_tmp{"TMPDIR", TempFolder()};  // before the fake host
    qvtest::QvRegistryReset m_reset;
    qvtest::QvFakeGpuHost m_gpus;
    std::shared_ptr<qvtest::QvFakeDriverDataHandler> m_driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
    std::vector<unsigned> m_ids;
    std::unordered_map<std::string, const qvtest::QvReading*> m_rows;
    // The host's own text of every file an input laid (none: the host has no
    // such file), and the files the current input laid.
    std::map<std::string, std::optional<std::string>> m_own;
    std::vector<const std::pair<const std::string, std::optional<std::string>>*> m_laid;
};

bool KnownCode(QvSmlReturn ret) { return ret >= QV_SML_SUCCESS && ret <= QV_SML_LOAD_LIBRARY_FAILED; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size == 0) return 0;
    const std::size_t kind = data[0] % std::size(c_kinds);
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t end = rest.find('\n');
    const qvtest::QvReading& row = world.Row(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::vector<std::string_view> texts;
    for (std::size_t at; (at = rest.find(c_textSeparator)) != std::string_view::npos; rest.remove_prefix(at + 1))
        texts.push_back(rest.substr(0, at));
    texts.push_back(rest);
    world.SetFiles(row, kind, texts);

    const unsigned id = world.Id(kind);
    const unsigned dies = row.scope == qvtest::QvReading::Scope::Die ? 2 : 1;
    for (unsigned die = 0; die < dies; ++die) {
        const QvSmlReturn ret = row.call(id, die);
        if (KnownCode(ret)) continue;
        std::fprintf(stderr, "%s (device %u, die %u) returned %d\n", row.Key().c_str(), id, die,
                     static_cast<int>(ret));
        std::abort();
    }
    return 0;
}
