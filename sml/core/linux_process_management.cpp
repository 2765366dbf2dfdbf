/*
 * Builds the process list from the driver's per-process directories and, in a second pass, from
 * procfs processes that hold the device node open; it also kills the listed processes.
 * GetProcessInfoImpl walks the driver tree. It resets the caller's records and builds each process
 * in a scratch record through GetProcessGpuEntries, which joins the vram_ files with the
 * registry's BDF and slice tables. m_reportedPids carries the pids counted there into
 * GetProcessRefQvcd, which skips them. The v1 and v2 queries run the v3 query through
 * QueryAndConvert and narrow each record. KillAllProcess reads every nspid before it signals
 * anyone.
 */
#include "sml/core/linux_process_management.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "qvsml/host_root.h"
#include "sml/core/host_listing.h"
#include "sml/core/number_text.h"
#include "sml/core/stream_readers.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_copy.h"

namespace qvsml {
namespace {

// GetValueD reports failure by throwing a QvSmlReturn; here that becomes false, and callers treat
// false as no reading.
template <typename T>
bool ReadNumber(const std::string& path, T& value) {
    try {
        std::ifstream in(HostPath(path));
        GetValueD(in, value);
        return true;
    } catch (QvSmlReturn) {
        return false;
    }
}

// The first line of a file ("" for an empty one), or fallback when it does not open.
std::string FirstLineOr(const std::string& path, const std::string& fallback) {
    std::ifstream in(HostPath(path));
    if (!in.is_open()) return fallback;
    std::string line;
    std::getline(in, line);
    return line;
}

// An "nspid" text of digits only, read in the automatic base as the queries read
// it ("010" is 8), and only when the whole text is that number ("08" is not).
bool ParseWholePid(const std::string& text, unsigned long& value) {
    // IsNumber turns away signs and blanks before strtoul sees them. Base 0 then reads "010" as 8,
    // while "08" stops after the "0" and leaves end on "8", so the whole-text check refuses it.
    // errno catches values beyond unsigned long.
    if (!IsNumber(text)) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0') return false;
    value = parsed;
    return true;
}

void ResetRecord(QvSmlProcessInfo_v3& record) {
    // Value-initialising clears every field. sgpuId then gets -1, which marks an entry with no
    // slice, the same value a 0xFFFF slice gives after the int16_t cast below.
    record = QvSmlProcessInfo_v3{};
    for (auto& entry : record.entries) entry.sgpuId = -1;
}

}  // namespace

QvLinuxProcessManagement::QvLinuxProcessManagement(const std::string& root, uint64_t vramThreshold,
                                                   const std::string& processInfoRoot)
    : m_processTreeDir(root + "/proc"), m_vramThreshold(vramThreshold), m_processInfoRoot(processInfoRoot) {}

uid_t QvLinuxProcessManagement::GetRealUid() const { return getuid(); }
pid_t QvLinuxProcessManagement::GetOwnPid() const { return getpid(); }
int QvLinuxProcessManagement::Kill(pid_t pid, int signal) const { return kill(pid, signal); }

std::string QvLinuxProcessManagement::GetRealFile(const std::string& path) { return RealHostPath(path); }

bool QvLinuxProcessManagement::GetProcessGpuEntries(const std::string& processDir, int gpuFilter, bool includeIdle,
                                                    const QvGpuBdfMap& gpuBdfs, const QvSgpuMap& sgpus,
                                                    QvSmlProcessInfo_v3& record) const {
    // GPUs on which the process has work queued (ring buffers of a type other than 1).
    std::set<unsigned> busyGpus;
    // A ring whose type is unreadable or 1 does not mark its GPU busy, and neither does a ring
    // whose gpuid cannot be read.
    std::vector<std::string> rings;
    if (ListDirEntries(processDir + "/ringbuf", rings, versionsort)) {
        for (const auto& ring : rings) {
            unsigned type = 0;
            unsigned gpu = 0;
            if (!ReadNumber(processDir + "/ringbuf/" + ring + "/type", type) || type == 1) continue;
            if (ReadNumber(processDir + "/ringbuf/" + ring + "/gpuid", gpu)) busyGpus.insert(gpu);
        }
    }

    std::vector<std::string> names;
    if (!ListDirEntries(processDir, names, versionsort)) return false;
    // BDF (byte order) -> key -> bytes; the first file of a (BDF, key) pair wins.
    std::map<std::string, std::map<unsigned, uint64_t>> usage;
    for (const auto& name : names) {
        // substr(5) is all digits only when the name begins with "vram_": a name holding the
        // prefix anywhere else keeps letters of the prefix in its suffix and fails IsNumber.
        if (name.find("vram_") == std::string::npos || name.size() <= 5) continue;
        const std::string digits = name.substr(5);
        unsigned number = 0;
        if (!IsNumber(digits) || !stoui_nt(digits, number, 10)) continue;  // not a file the driver writes
        // The low 16 bits name the GPU and the high 16 bits go to vramHigh. vram_65539 is 0x10003:
        // GPU 3, high part 1. With slice 2 for GPU 3 the key is 0x10002; with no slice it is
        // 0x1FFFF, whose low half reads back as sgpuId -1.
        const unsigned gpu = number & 0xFFFF;
        if (gpuFilter != -1 && gpu != static_cast<unsigned>(gpuFilter)) continue;
        unsigned long used = 0;
        // An unreadable size counts as 0, so the file is still reported when includeIdle is set or
        // its number is in the busy set.
        if (!ReadNumber(processDir + "/" + name, used)) used = 0;
        // Only page-table memory and no work queued on that GPU: idle.
        if (!includeIdle && used <= m_vramThreshold && busyGpus.count(number) == 0) continue;
        // GPU id 0 is never reported, and neither is an id missing from the registry's BDF table.
        if (gpu == 0) continue;
        const auto bdf = gpuBdfs.find(gpu);
        if (bdf == gpuBdfs.end()) continue;
        const auto sgpu = sgpus.find(gpu);
        const unsigned slice = sgpu == sgpus.end() ? 0xFFFF : sgpu->second;
        const unsigned key = (number & 0xFFFF0000u) | (slice & 0xFFFF);
        // The maps order the entries written below by BDF text, then by key.
        usage[bdf->second].emplace(key, used);
    }
    // A process with no reportable file yields false and is left out of the list.
    if (usage.empty()) return false;

    auto* registry = QvSystemManager::GetInstance();
    unsigned n = 0;
    for (const auto& [bdf, keys] : usage) {
        for (const auto& [key, used] : keys) {
            // The break ends each inner loop at once when n is full, so entryCount never exceeds
            // QV_SML_MAX_PROCESS_ENTRIES.
            if (n >= QV_SML_MAX_PROCESS_ENTRIES) break;
            QvSmlProcessGpuEntry_v3& entry = record.entries[n++];
            CopyTruncated(entry.bdfId, bdf);
            entry.deviceId = registry->GetDeviceIdByBdf(bdf);
            entry.usedVram = used;
            entry.vramHigh = key >> 16;
            entry.sgpuId = static_cast<int16_t>(key & 0xFFFF);
        }
    }
    record.entryCount = n;
    return true;
}

QvSmlReturn QvLinuxProcessManagement::GetProcessInfoImpl(QvSmlProcessInfo_v3* records, unsigned capacity,
                                                         unsigned* count, int gpuFilter, bool includeIdle,
                                                         bool includeInvisible) {
    // Only a null count is refused; a null records pointer makes the call a size query.
    if (!count) return QV_SML_INVALID_INPUT;
    *count = 0;
    m_reportedPids.clear();
    std::vector<std::string> processes;
    // When the tree cannot be listed, nothing is counted and the call returns 3 before touching
    // the records.
    if (!ListDirEntries(m_processTreeDir, processes, versionsort)) return QV_SML_NOT_SUPPORTED;
    if (!records) capacity = 0;
    // Every record the caller gave is reset, so slots past the final count read as empty.
    for (unsigned i = 0; i < capacity; ++i) ResetRecord(records[i]);

    auto* registry = QvSystemManager::GetInstance();
    const QvGpuBdfMap gpuBdfs = registry->GetGpuBdfIdMap();
    const QvSgpuMap sgpus = registry->GetSgpuIdMap();
    // Each process is built here first, so one that turns out to use no GPU never takes a slot.
    QvSmlProcessInfo_v3 scratch;
    // Every qualifying process is counted; at most capacity are written.
    for (const auto& name : processes) {
        if (!IsNumber(name)) continue;
        const std::string dir = m_processTreeDir + "/" + name;
        unsigned pid = 0;
        stoui_nt(name, pid, 10);
        unsigned nspid = 0;
        // A readable nspid replaces the directory's pid. With includeInvisible false, a pid of 0
        // from either source drops the process.
        if (ReadNumber(dir + "/nspid", nspid)) pid = nspid;
        if (!includeInvisible && pid == 0) continue;

        ResetRecord(scratch);
        if (!GetProcessGpuEntries(dir, gpuFilter, includeIdle, gpuBdfs, sgpus, scratch)) continue;
        if (*count < capacity) {
            QvSmlProcessInfo_v3& record = records[*count];
            record = scratch;
            record.pid = pid;
            CopyTruncated(record.name, FirstLineOr(dir + "/name", "N/A"));
        }
        // A process is counted even when no slot remains, so the count tells the caller how many
        // records to allocate.
        ++*count;
        m_reportedPids.insert(pid);
    }
    // The device-node pass adds records only for an unfiltered query that includes idle processes.
    if (gpuFilter == -1 && includeIdle) GetProcessRefQvcd(records, capacity, count);
    // Capacity 0 is a size query and returns success with the count. Otherwise 10 means records
    // were left out: capacity 4 with 6 processes writes 4 records and returns count 6.
    return capacity > 0 && *count > capacity ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
}

void QvLinuxProcessManagement::GetProcessRefQvcd(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count) {
    std::vector<std::string> processes;
    if (!ListDirEntries(m_processInfoRoot, processes, versionsort)) return;
    for (const auto& name : processes) {
        if (!IsNumber(name)) continue;
        unsigned pid = 0;
        // A pid already counted in this query is skipped. The set is cleared at the start of each
        // GetProcessInfoImpl call.
        if (!stoui_nt(name, pid, 10) || m_reportedPids.count(pid)) continue;
        const std::string fdDir = m_processInfoRoot + "/" + name + "/fd";
        std::vector<std::string> fds;
        if (!ListDirEntries(fdDir, fds, versionsort)) continue;
        const bool holdsNode = std::any_of(fds.begin(), fds.end(), [&](const std::string& fd) {
            // An fd counts only when GetRealFile resolves its link to the driver's device node.
            return GetRealFile(fdDir + "/" + fd) == "/dev/qvcd";
        });
        if (!holdsNode) continue;
        if (records && *count < capacity) {
            QvSmlProcessInfo_v3& record = records[*count];
            ResetRecord(record);
            record.pid = pid;
            // These records carry no GPU entries: ResetRecord leaves entryCount 0 and every sgpuId
            // -1.
            CopyTruncated(record.name, FirstLineOr(m_processInfoRoot + "/" + name + "/comm", "N/A"));
        }
        ++*count;
        m_reportedPids.insert(pid);
    }
}

QvSmlReturn QvLinuxProcessManagement::GetProcessInfo_v3(QvSmlProcessInfo_v3* records, unsigned capacity,
                                                        unsigned* count, int gpuFilter, bool includeIdle) {
    // The v3 query never includes invisible processes.
    return GetProcessInfoImpl(records, capacity, count, gpuFilter, includeIdle, false);
}

namespace {

template <typename Entry>
void CopyCommonEntry(const QvSmlProcessGpuEntry_v3& from, Entry& to) {
    // These are the fields the narrower entry layouts share; the slice id is carried into neither.
    std::copy(std::begin(from.bdfId), std::end(from.bdfId), std::begin(to.bdfId));
    to.deviceId = from.deviceId;
    to.usedVram = from.usedVram;
}

void ConvertV3toV1(const QvSmlProcessInfo_v3& from, QvSmlProcessInfo& to) {
    to.pid = from.pid;
    std::copy(std::begin(from.name), std::end(from.name), std::begin(to.name));
    to.entryCount = from.entryCount;
    // Entries are copied up to entryCount, bounded by QV_SML_MAX_PROCESS_ENTRIES.
    for (unsigned i = 0; i < from.entryCount && i < QV_SML_MAX_PROCESS_ENTRIES; ++i)
        CopyCommonEntry(from.entries[i], to.entries[i]);
}

void ConvertV3toV2(const QvSmlProcessInfo_v3& from, QvSmlProcessInfo_v2& to) {
    to.pid = from.pid;
    std::copy(std::begin(from.name), std::end(from.name), std::begin(to.name));
    to.entryCount = from.entryCount;
    for (unsigned i = 0; i < from.entryCount && i < QV_SML_MAX_PROCESS_ENTRIES; ++i) {
        CopyCommonEntry(from.entries[i], to.entries[i]);
        to.entries[i].vramHigh = from.entries[i].vramHigh;
    }
}

// Runs the v3 query on a scratch array and converts what fits into the caller's records.
// The scratch holds as many records as there are processes, up to the caller's
// room, and never the room itself (a caller may give any capacity): the
// processes are counted first, and listed again should more have come by then.
template <typename Record, typename Convert, typename Query>
QvSmlReturn QueryAndConvert(Record* records, unsigned capacity, unsigned* count, Query query, Convert convert) {
    // Without room, the v3 query only counts, and its code is returned as it is.
    if (capacity == 0 || !records) return query(nullptr, 0u, count);
    QvSmlReturn rc = query(nullptr, 0u, count);
    if (rc != QV_SML_SUCCESS) return rc;
    std::vector<QvSmlProcessInfo_v3> scratch;
    do {
        // The scratch never grows past capacity. With capacity 10 and a first count of 3, the
        // query gets 3 records; if a fourth process appears it returns QV_SML_INPUT_TOO_SMALL with
        // count 4 and the loop retries with 4. A count of 12 stops the loop at 10 records and
        // returns QV_SML_INPUT_TOO_SMALL.
        scratch.resize(std::min(*count, capacity));
        rc = query(scratch.data(), static_cast<unsigned>(scratch.size()), count);
        if (rc != QV_SML_SUCCESS && rc != QV_SML_INPUT_TOO_SMALL) return rc;
    } while (*count > scratch.size() && scratch.size() < capacity);
    // A count that shrank between calls limits the conversion to the records actually written.
    const std::size_t n = std::min<std::size_t>(*count, scratch.size());
    for (std::size_t i = 0; i < n; ++i) convert(scratch[i], records[i]);
    return rc;
}

}  // namespace

QvSmlReturn QvLinuxProcessManagement::GetProcessInfo(QvSmlProcessInfo* records, unsigned capacity, unsigned* count,
                                                     int gpuFilter, bool includeIdle) {
    return QueryAndConvert(
        records, capacity, count,
        [&](QvSmlProcessInfo_v3* v3, unsigned room, unsigned* n) {
            return GetProcessInfoImpl(v3, room, n, gpuFilter, includeIdle, false);
        },
        ConvertV3toV1);
}

QvSmlReturn QvLinuxProcessManagement::GetProcessInfo_v2(QvSmlProcessInfo_v2* records, unsigned capacity,
                                                        unsigned* count, int gpuFilter, bool includeIdle,
                                                        bool includeInvisible) {
    return QueryAndConvert(
        records, capacity, count,
        [&](QvSmlProcessInfo_v3* v3, unsigned room, unsigned* n) {
            return GetProcessInfoImpl(v3, room, n, gpuFilter, includeIdle, includeInvisible);
        },
        ConvertV3toV2);
}

QvSmlReturn QvLinuxProcessManagement::KillAllProcess() {
    // Only root may signal; any other caller gets QV_SML_PERMISSION_DENIED before anything is
    // read.
    if (GetRealUid() != 0) return QV_SML_PERMISSION_DENIED;
    std::vector<std::string> processes;
    if (!ListDirEntries(m_processTreeDir, processes, versionsort)) return QV_SML_SYSFS_ERROR;

    // A set, so a pid named by two directories is signalled once.
    std::set<pid_t> pids;
    const pid_t self = GetOwnPid();
    for (const auto& name : processes) {
        if (!IsNumber(name)) continue;
        std::ifstream in(HostPath(m_processTreeDir + "/" + name + "/nspid"));
        std::string text;
        // The pids are all collected before any signal, so one nspid that cannot be read ends the
        // call with 4 and kills nothing.
        if (!in.is_open() || !std::getline(in, text)) return QV_SML_SYSFS_ERROR;
        // Only a plain positive number in pid range, never init or this process:
        // the text comes from a file and decides whom SIGKILL reaches.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
        unsigned long value = 0;
        if (!ParseWholePid(text, value)) continue;
        if (value <= 1 || value > static_cast<unsigned long>(INT_MAX)) continue;
        const auto pid = static_cast<pid_t>(value);
        if (pid == self) continue;
        pids.insert(pid);
    }

    QvSmlReturn result = QV_SML_SUCCESS;
    for (const pid_t pid : pids) {
        // Signal 0 only probes that the process exists. A process gone since the listing is not an
        // error; a failed SIGKILL sets the result, but the loop still signals the rest.
        if (Kill(pid, 0) != 0) continue;  // already gone
        if (Kill(pid, SIGKILL) != 0) result = QV_SML_UNEXPECTED_FAILURE;
    }
    return result;
}

}  // namespace qvsml
