/*
 * Builds, once per process, the catalogue of library readings that tests sweep: each row names an
 * API, a detail, a scope, a room for counted outputs, the driver files it reads and a call that
 * runs the API for a device id and die. The Rows builder keeps the file lists named by Reads or
 * Setting until the next Add, or across every row made by Each or Rooms, and then clears them. The
 * group functions fill one builder in a fixed order and QvReadings keeps the result.
 * QvReadingDeviceIds lists the ids a sweep may hand to the calls.
 */
#include "tests/support/reading_catalogue.h"

#include <memory>
#include <utility>

namespace qvtest {
namespace {

using Scope = QvReading::Scope;
using Call = std::function<QvSmlReturn(unsigned id, unsigned die)>;
using Files = std::vector<std::string>;

// Room the rows give counted outputs: one short room and one generous room.
constexpr unsigned c_rooms[] = {1, 64};

// A record of type T on the heap, so that ASan sees a store past it.
template <typename T>
std::unique_ptr<T> Out() {
    // make_unique value-initialises the record, so every field starts at zero. Callers use
    // Out<T>().get() inside a call's argument list: the temporary unique_ptr lives until the end
    // of that full expression, so the record outlives the call and is freed right after it
    // returns.
    return std::make_unique<T>();
}

// Builds the rows. Reads(...) names the files of the rows that the next Add,
// Each or Rooms makes.
class Rows {
public:
    // The lists replace any pending ones instead of adding to them, and wait until the next Add,
    // Each or Rooms takes them; a Reads with no row after it would hand its files to whatever row
    // comes next, even one made in another group function.
    Rows& Reads(Files reads, Files alsoReads = {}) {
        m_reads = std::move(reads);
        m_alsoReads = std::move(alsoReads);
        return *this;
    }
    // A setting, not a reading (see QvReading::setting), with the files it reads.
    Rows& Setting(Files reads) {
        // The flag is raised before Reads because Reads leaves it untouched; only Clear lowers it,
        // so the row after this one is a reading again.
        m_setting = true;
        return Reads({}, std::move(reads));
    }
    void Add(const char* api, Scope scope, Call call, std::string detail = {}, unsigned room = 0) {
        // The brace list must follow QvReading's member order. The pending lists are copied, not
        // moved, so Each and Rooms can give the same lists to each row they make; rows from Add
        // and Each keep room 0 unless a room is passed in.
        m_rows.push_back({api, std::move(detail), scope, room, m_reads, m_alsoReads, m_setting, std::move(call)});
        // Outside Each and Rooms every row clears the lists, so a row made without its own Reads
        // lists no files, as qvSmlGetAllLimitedDevices and qvSmlGetDeviceIsaVersion do.
        if (!m_keep) Clear();
    }
    // One row per value 0..last of an enumerated argument.
    template <typename Make>
    void Each(const char* api, Scope scope, const char* what, int last, Make make) {
        // m_keep stops Add from clearing between rows. With what "port" and last 8 the loop makes
        // nine rows, "port 0" through "port 8", each with the same files and room 0.
        m_keep = true;
        for (int v = 0; v <= last; ++v) Add(api, scope, make(v), std::string(what) + " " + std::to_string(v));
        m_keep = false;
        // The clear also runs when last is negative and no row was made, so pending lists never
        // outlive the call.
        Clear();
    }
    // One row per room of a counted output.
    template <typename Make>
    void Rooms(const char* api, Scope scope, Make make, const std::string& detail = {}) {
        // One row per entry of c_rooms, each also given that room: detail "selector 7" gives
        // "selector 7 room 1" and "selector 7 room 64", and no detail gives "room 1" and "room
        // 64".
        m_keep = true;
        for (unsigned room : c_rooms)
            Add(api, scope, make(room), (detail.empty() ? "" : detail + " ") + "room " + std::to_string(room), room);
        m_keep = false;
        Clear();
    }
    // Leaves the builder's row list moved from; QvReadings calls it once, after every group has
    // added its rows.
    std::vector<QvReading> Take() { return std::move(m_rows); }

private:
    void Clear() {
        // Clearing also lowers m_setting, so a Setting never carries over to the next row.
        m_reads.clear();
        m_alsoReads.clear();
        m_setting = false;
    }
    std::vector<QvReading> m_rows;
    Files m_reads;
    Files m_alsoReads;
    bool m_setting = false;
    bool m_keep = false;  // inside Each or Rooms: the files serve every row made
};

// The driver's process list.
const Files c_processFiles = {"driver/proc/*/name", "driver/proc/*/nspid", "driver/proc/*/ringbuf/*/gpuid",
                              "driver/proc/*/ringbuf/*/type", "driver/proc/*/vram_*"};

// System rows ignore both the id and the die their call receives, so each gives the same call
// whatever device it is handed.
void SystemRows(Rows& r) {
    // The builder starts with nothing pending, so this first row lists no files.
    r.Add("qvSmlGetAllLimitedDevices", Scope::System,
          [](unsigned, unsigned) { return qvSmlGetAllLimitedDevices(Out<QvSmlVirtualDeviceIds>().get()); });
    r.Reads({}, {"driver/manager/system_maintenance"}).Add("qvSmlGetOpMode", Scope::System, [](unsigned, unsigned) {
        unsigned mode = 0;
        return qvSmlGetOpMode(&mode);
    });
    // These are four of c_processFiles' five patterns: the per-process name file is left out for
    // both process counts.
    r.Reads({}, {"driver/proc/*/nspid", "driver/proc/*/ringbuf/*/gpuid", "driver/proc/*/ringbuf/*/type",
                 "driver/proc/*/vram_*"})
        .Add("qvSmlGetNumberOfProcess", Scope::System, [](unsigned, unsigned) {
            unsigned n = 0;
            return qvSmlGetNumberOfProcess(&n);
        });
    r.Reads({}, {"driver/proc/*/nspid", "driver/proc/*/ringbuf/*/gpuid", "driver/proc/*/ringbuf/*/type",
                 "driver/proc/*/vram_*"})
        .Add("qvSmlGetNumberOfAllProcess", Scope::System, [](unsigned, unsigned) {
            unsigned n = 0;
            return qvSmlGetNumberOfAllProcess(&n);
        });
    // The driver's processes and all processes, each in its three record
    // versions.
    struct Listing {
        // The three versions are plain function pointers, so one loop can make the rows of both
        // listings.
        const char* api;
        QvSmlReturn (*v1)(unsigned, QvSmlProcessInfo*);
        QvSmlReturn (*v2)(unsigned, QvSmlProcessInfo_v2*);
        QvSmlReturn (*v3)(unsigned, QvSmlProcessInfo_v3*);
    };
    // Two listings times two rooms give four rows, all sharing c_processFiles as their second
    // list.
    for (const Listing& listing :
         {Listing{"qvSmlGetProcessInfo", qvSmlGetProcessInfo, qvSmlGetProcessInfo_v2, qvSmlGetProcessInfo_v3},
          Listing{"qvSmlGetAllProcessInfo", qvSmlGetAllProcessInfo, qvSmlGetAllProcessInfo_v2,
                  qvSmlGetAllProcessInfo_v3}}) {
        r.Reads({}, c_processFiles).Rooms(listing.api, Scope::System, [listing](unsigned room) -> Call {
            return [listing, room](unsigned, unsigned) {
                // Each version gets its own room-long array; the v1 and v2 codes are dropped and
                // the row's result is the v3 code.
                std::vector<QvSmlProcessInfo> a(room);
                std::vector<QvSmlProcessInfo_v2> b(room);
                std::vector<QvSmlProcessInfo_v3> c(room);
                listing.v1(room, a.data());
                listing.v2(room, b.data());
                return listing.v3(room, c.data());
            };
        });
    }
    r.Reads({}, {"driver/layout/properties"})
        .Rooms("qvSmlGetLocalAndRemoteUuid", Scope::System, [](unsigned room) -> Call {
            return [room](unsigned, unsigned) {
                // Both buffers are room long and one length, starting at room, is passed by
                // pointer for the pair.
                std::vector<char> local(room), remote(room);
                unsigned length = room;
                return qvSmlGetLocalAndRemoteUuid(local.data(), remote.data(), &length);
            };
        });
    r.Rooms("qvSmlGetZeluVersion", Scope::System, [](unsigned room) -> Call {
        return [room](unsigned, unsigned) {
            // The buffer and the length passed in are both room long, so room 1 offers a single
            // char.
            std::vector<char> text(room);
            unsigned length = room;
            return qvSmlGetZeluVersion(text.data(), &length);
        };
    });
    r.Add("qvSmlGetNiName", Scope::System, [](unsigned, unsigned) {
        // When qvSmlGetTargetNiCount gives zero or less the loop is skipped and the row reports
        // QV_SML_SUCCESS; otherwise the result is the code for the last index, with every name
        // read into the same 16-byte buffer.
        QvSmlReturn last = QV_SML_SUCCESS;
        for (int n = 0; n < qvSmlGetTargetNiCount(); ++n) {
            char name[16];
            last = qvSmlGetNiName(static_cast<unsigned>(n), sizeof name, name);
        }
        return last;
    });
}

// Identity rows are Device rows except qvSmlGetDieApAvailableInfo, a Die row, and
// qvSmlGetDeviceDieIdByGpuId, a System row whose call ignores its id.
void IdentityRows(Rows& r) {
    r.Add("qvSmlGetDeviceInfo", Scope::Device, [](unsigned id, unsigned) {
        // The limited form's code is dropped; each call gets its own zeroed record, so the second
        // never sees what the first wrote.
        qvSmlGetLimitedDeviceInfo(id, Out<QvSmlDeviceInfo>().get());
        return qvSmlGetDeviceInfo(id, Out<QvSmlDeviceInfo>().get());
    });
    r.Add("qvSmlGetVirtualDevicesByPhysicalId", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetVirtualDevicesByPhysicalId(id, Out<QvSmlVirtualDeviceIds>().get());
    });
    r.Rooms("qvSmlGetDeviceRealPath", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            // As in the other counted text outputs, the buffer and the length both start at room,
            // and the length goes by pointer.
            std::vector<char> path(room);
            unsigned length = room;
            return qvSmlGetDeviceRealPath(id, path.data(), &length);
        };
    });
    r.Reads({}, {"driver/layout/nodes/*/active"}).Add("qvSmlGetDeviceState", Scope::Device, [](unsigned id, unsigned) {
        int state = 0;
        return qvSmlGetDeviceState(id, &state);
    });
    r.Add("qvSmlGetDeviceIsaVersion", Scope::Device, [](unsigned id, unsigned) {
        int version = 0;
        return qvSmlGetDeviceIsaVersion(id, &version);
    });
    // Written as an absolute path, unlike the smi* and driver/ patterns around it.
    r.Reads({}, {"/proc/modules"}).Add("qvSmlGetDeviceUnavailableReason", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDeviceUnavailableReason(id, Out<QvSmlDeviceUnavailableReasonInfo>().get());
    });
    r.Reads({}, {"smi*/showe2prominfo"}).Add("qvSmlGetDeviceBoardInfo", Scope::Device, [](unsigned id, unsigned) {
        // The board id's result is dropped; only the board info code is returned.
        qvSmlGetDeviceBoardId(id);
        return qvSmlGetDeviceBoardInfo(id, Out<QvSmlDeviceBoardInfo>().get());
    });
    r.Add("qvSmlGetDeviceDieId", Scope::Device, [](unsigned id, unsigned) {
        unsigned dieId = 0;
        return qvSmlGetDeviceDieId(id, &dieId);
    });
    r.Reads({}, {"driver/layout/nodes/*/properties"})
        .Add("qvSmlGetApAvailableInfo", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetApAvailableInfo(id, Out<QvSmlXcoreAp>().get()); });
    r.Reads({}, {"driver/layout/nodes/*/properties", "driver/layout/nodes/*/properties*"})
        .Add("qvSmlGetDieApAvailableInfo", Scope::Die, [](unsigned id, unsigned die) {
            return qvSmlGetDieApAvailableInfo(id, die, Out<QvSmlXcoreAp>().get());
        });
    // The registry's GPU ids of the last discovery; no file is read.
    r.Add("qvSmlGetDeviceDieIdByGpuId", Scope::System, [](unsigned, unsigned) {
        unsigned id = 0, die = 0;
        // The four ids' codes are dropped, and id and die are reused across all five lookups; the
        // row's result is that of 0x10000 alone.
        for (unsigned gpuId : {0u, 1u, 0x10001u, 0xFFFFFFFFu}) qvSmlGetDeviceDieIdByGpuId(gpuId, &id, &die);
        return qvSmlGetDeviceDieIdByGpuId(0x10000u, &id, &die);
    });
    r.Add("qvSmlGetVendorId", Scope::Device, [](unsigned id, unsigned) {
        unsigned vendor = 0, device = 0;
        // The device id lookup's code is dropped; the vendor lookup decides the row's result, and
        // vendor and device are separate outputs.
        qvSmlGetVendorDeviceId(id, &device);
        return qvSmlGetVendorId(id, &vendor);
    });
    r.Rooms("qvSmlGetDeviceBoardType", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<char> type(room);
            unsigned size = room;
            // Here the size pointer comes before the buffer, the reverse of
            // qvSmlGetDeviceRealPath.
            return qvSmlGetDeviceBoardType(id, &size, type.data());
        };
    });
    r.Add("qvSmlGetSysInfo", Scope::Device,
          [](unsigned id, unsigned) { return qvSmlGetSysInfo(id, Out<QvSmlSysInfo>().get()); });
    r.Add("qvSmlGetRenderId", Scope::Device, [](unsigned id, unsigned) {
        unsigned minor = 0;
        return qvSmlGetRenderId(id, &minor);
    });
    // The model file heads the second list, followed by the five process patterns of
    // c_processFiles.
    r.Reads({}, {"model", "driver/proc/*/name", "driver/proc/*/nspid", "driver/proc/*/ringbuf/*/gpuid",
                 "driver/proc/*/ringbuf/*/type", "driver/proc/*/vram_*"})
        .Rooms("qvSmlGetSingleGpuProcess", Scope::Device, [](unsigned room) -> Call {
            return [room](unsigned id, unsigned) {
                std::vector<QvSmlProcessInfo> a(room);
                std::vector<QvSmlProcessInfo_v2> b(room);
                std::vector<QvSmlProcessInfo_v3> c(room);
                // count is reset to room before each version because each call receives it by
                // pointer and may change it; the row's result is the v3 code.
                unsigned count = room;
                qvSmlGetSingleGpuProcess(id, &count, a.data());
                count = room;
                qvSmlGetSingleGpuProcess_v2(id, &count, b.data());
                count = room;
                return qvSmlGetSingleGpuProcess_v3(id, &count, c.data());
            };
        });
}

// Topology rows take the device id from the sweep; only the die form of the remote link info also
// uses the die.
void TopologyRows(Rows& r) {
    r.Add("qvSmlGetDeviceTopology", Scope::Device, [](unsigned id, unsigned) {
        QvSmlReturn last = QV_SML_SUCCESS;
        // Pairs the device with others 0 through 7, itself included when its id is below 8; the
        // distance codes are dropped and the result is the topology code for other 7, with level
        // reused across the loop.
        for (unsigned other = 0; other < 8; ++other) {
            QvSmlGpuTopologyLevel level;
            unsigned distance = 0;
            qvSmlGetDeviceDistance(id, other, &distance);
            last = qvSmlGetDeviceTopology(id, other, &level);
        }
        return last;
    });
    r.Add("qvSmlGetNiTopology", Scope::Device, [](unsigned id, unsigned) {
        QvSmlGpuTopologyLevel level;
        // The first call's code is dropped; the row's result comes from the second, which passes
        // 10000 where the first passed the device id.
        qvSmlGetNiTopology(0, id, &level);
        return qvSmlGetNiTopology(0, 10000, &level);
    });
    r.Rooms("qvSmlGetCpuAffinity", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<unsigned> mask(room);
            std::vector<char> text(room);
            // The mask and text buffers are both room long and room is passed as their size; the
            // node affinity and string codes are dropped, and the last call writes into the same
            // mask.
            qvSmlGetNodeAffinity(id, room, mask.data());
            qvSmlGetCpuAffinityStr(id, room, text.data());
            return qvSmlGetCpuAffinity(id, room, mask.data());
        };
    });
    // Ports 0 through 8 give nine rows with no files, since no Reads comes before.
    r.Each("qvSmlGetSelvoLinkRemoteInfo", Scope::Device, "port", 8, [](int port) -> Call {
        return [port](unsigned id, unsigned) {
            return qvSmlGetSelvoLinkRemoteInfo(id, static_cast<unsigned>(port), Out<QvSmlSelvoLinkRemoteInfo>().get());
        };
    });
    // The die form also gives nine rows, "port 0" to "port 8"; its call passes the die along with
    // the port.
    r.Each("qvSmlGetDieSelvoLinkRemoteInfo", Scope::Die, "port", 8, [](int port) -> Call {
        return [port](unsigned id, unsigned die) {
            return qvSmlGetDieSelvoLinkRemoteInfo(id, die, static_cast<unsigned>(port),
                                                  Out<QvSmlMcmSelvoLinkRemoteInfo>().get());
        };
    });
}

// Most readings here come as a device row followed by a die row listing the same files; the die
// forms of the temperature-info and power-state-info enumerations are made in DieFormRows instead.
void TelemetryRows(Rows& r) {
    // Rows cover every sensor from 0 up to QV_SML_TEMPERATURE_SENSOR_HBM inclusive; the loop's int
    // is cast back to the enum inside each call.
    r.Reads({}, {"smi*/showtemp"})
        .Each("qvSmlGetTemperatureInfo", Scope::Device, "sensor", QV_SML_TEMPERATURE_SENSOR_HBM, [](int s) -> Call {
            return [s](unsigned id, unsigned) {
                int value = 0;
                return qvSmlGetTemperatureInfo(id, static_cast<QvSmlTemperatureSensors>(s), &value);
            };
        });
    // This file is in the first list, where the enumeration above put it in the second; Files
    // returns the first list ahead of the second.
    r.Reads({"smi*/showtemp"}).Add("qvSmlGetTemperature", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetTemperature(id, Out<QvSmlTemperature>().get());
    });
    r.Reads({"smi*/showtemp"}).Add("qvSmlGetDieTemperature", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieTemperature(id, die, Out<QvSmlTemperature>().get());
    });
    r.Reads({"smi*/showtstemp"}).Add("qvSmlGetTemperatureSensor", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetTemperatureSensor(id, Out<QvSmlTemperatureSensorForAll>().get());
    });
    r.Reads({"smi*/showtstemp"}).Add("qvSmlGetDieTemperatureSensor", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieTemperatureSensor(id, die, Out<QvSmlTemperatureSensorForAll>().get());
    });
    r.Reads({}, {"smi*/showpmbusvol"})
        .Each("qvSmlGetPmbusInfo", Scope::Device, "rail", QV_SML_PMBUS_UNIT_PCIE2, [](int rail) -> Call {
            return [rail](unsigned id, unsigned) {
                return qvSmlGetPmbusInfo(id, static_cast<QvSmlPmbusUnit>(rail), Out<QvSmlPmbusInfo>().get());
            };
        });
    r.Reads({}, {"smi*/showpmbusvol"})
        .Each("qvSmlGetDiePmbusInfo", Scope::Die, "rail", QV_SML_PMBUS_UNIT_PCIE2, [](int rail) -> Call {
            return [rail](unsigned id, unsigned die) {
                return qvSmlGetDiePmbusInfo(id, die, static_cast<QvSmlPmbusUnit>(rail), Out<QvSmlPmbusInfo>().get());
            };
        });
    r.Reads({"smi*/showboardpowerinfo"}).Rooms("qvSmlGetBoardPowerInfo", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            // The ways array and the count start at room, and the count is passed by pointer.
            std::vector<QvSmlBoardWayElectricInfo> ways(room);
            unsigned count = room;
            return qvSmlGetBoardPowerInfo(id, &count, ways.data());
        };
    });
    r.Reads({}, {"smi*/ippowerstate"})
        .Each("qvSmlGetPowerStateInfo", Scope::Device, "ip", QV_SML_DPM_IP_DIDT, [](int ip) -> Call {
            return [ip](unsigned id, unsigned) {
                // The states buffer and its count stay at 64 for every ip from 0 through
                // QV_SML_DPM_IP_DIDT; these rows have no room of their own.
                int states[64];
                unsigned count = 64;
                return qvSmlGetPowerStateInfo(id, static_cast<QvSmlDpmIp>(ip), states, &count);
            };
        });
    r.Reads({}, {"smi*/config_tbp"}).Add("qvSmlGetBoardPowerLimit", Scope::Device, [](unsigned id, unsigned) {
        unsigned limit = 0;
        return qvSmlGetBoardPowerLimit(id, &limit);
    });
    r.Reads({"smi*/config_tbp"}).Add("qvSmlGetBoardPowerLimitInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetBoardPowerLimitInfo(id, Out<QvSmlBoardPowerLimitInfo>().get());
    });
    r.Reads({}, {"smi*/powertest"}).Add("qvSmlGetPowerMode", Scope::Device, [](unsigned id, unsigned) {
        unsigned mode = 0;
        return qvSmlGetPowerMode(id, &mode);
    });
    r.Reads({}, {"smi*/powertest"}).Add("qvSmlGetDiePowerMode", Scope::Die, [](unsigned id, unsigned die) {
        unsigned mode = 0;
        return qvSmlGetDiePowerMode(id, die, &mode);
    });
    r.Reads({}, {"smi*/pcipowerstate"}).Add("qvSmlGetPciPowerState", Scope::Device, [](unsigned id, unsigned) {
        QvSmlPciPowerState state;
        return qvSmlGetPciPowerState(id, &state);
    });
    // All three counter files are listed for every counter type, 0 through QV_SML_COUNTER_LP2.
    r.Reads({}, {"smi*/counterctl", "smi*/ctfctrl", "smi*/lp2counter"})
        .Each("qvSmlGetCounter", Scope::Device, "type", QV_SML_COUNTER_LP2, [](int type) -> Call {
            return [type](unsigned id, unsigned) {
                unsigned long value = 0;
                return qvSmlGetCounter(id, static_cast<QvSmlCounterType>(type), &value);
            };
        });
    r.Reads({}, {"smi*/counterctl", "smi*/ctfctrl", "smi*/lp2counter"})
        .Each("qvSmlGetDieCounter", Scope::Die, "type", QV_SML_COUNTER_LP2, [](int type) -> Call {
            return [type](unsigned id, unsigned die) {
                unsigned long value = 0;
                return qvSmlGetDieCounter(id, die, static_cast<QvSmlCounterType>(type), &value);
            };
        });
    r.Reads({}, {"smi*/ctfctrl"}).Add("qvSmlGetCtfInfo", Scope::Device, [](unsigned id, unsigned) {
        // 0 is passed as the second argument for both the device and the die form.
        return qvSmlGetCtfInfo(id, 0, Out<QvSmlCtfInfo>().get());
    });
    r.Reads({}, {"smi*/ctfctrl"}).Add("qvSmlGetDieCtfInfo", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieCtfInfo(id, die, 0, Out<QvSmlCtfInfo>().get());
    });
}

void DidtRows(Rows& r) {
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDidtStatus", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDidtStatus(id, Out<QvSmlDidt>().get());
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDidtLimit", Scope::Device, [](unsigned id, unsigned) {
        unsigned limit = 0;
        return qvSmlGetDidtLimit(id, &limit);
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDdc", Scope::Device, [](unsigned id, unsigned) {
        int value = 0;
        // The DDC value's code is dropped; the DDC record's call decides the row's result.
        qvSmlGetDdcValue(id, &value);
        return qvSmlGetDdc(id, Out<QvSmlDdc>().get());
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDidtExitConfig", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDidtExitConfig(id, Out<QvSmlDidtExitConfig>().get());
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDidtCount", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDidtCount(id, Out<QvSmlDidtCount>().get());
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDieDidtStatus", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDidtStatus(id, die, Out<QvSmlDidt>().get());
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDieDidtLimit", Scope::Die, [](unsigned id, unsigned die) {
        unsigned limit = 0;
        return qvSmlGetDieDidtLimit(id, die, &limit);
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDieDdc", Scope::Die, [](unsigned id, unsigned die) {
        int value = 0;
        // As in the device form, the value's code is dropped and the record decides the row's
        // result.
        qvSmlGetDieDdcValue(id, die, &value);
        return qvSmlGetDieDdc(id, die, Out<QvSmlDdc>().get());
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDieDidtExitConfig", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDidtExitConfig(id, die, Out<QvSmlDidtExitConfig>().get());
    });
    r.Reads({}, {"smi*/didtctl"}).Add("qvSmlGetDieDidtCount", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDidtCount(id, die, Out<QvSmlDidtCount>().get());
    });
}

void ClockRows(Rows& r) {
    // Settings the fuzz target calls: the VCO answer and the work modes drive
    // the search for a clock's divider.
    r.Setting({"smi*/showclocks"}).Add("qvSmlSetDieClockIp", Scope::Die, [](unsigned id, unsigned die) {
        unsigned reached = 0;
        qvSmlSetDieClockIp(id, die, QV_SML_CLOCK_IP_CSC, 1234, &reached);
        return qvSmlSetDieClockIp(id, die, QV_SML_CLOCK_IP_SOC, 20000, &reached);
    });
    r.Setting({"smi*/showclocks"}).Add("qvSmlSetDieClockDid", Scope::Die, [](unsigned id, unsigned die) {
        unsigned reached = 0, vco = 0;
        // reached and vco are outputs of this call; the CSC clock is asked for with the fixed
        // values shown.
        return qvSmlSetDieClockDid(id, die, QV_SML_CLOCK_IP_CSC, 0, 50, &reached, &vco);
    });
    r.Reads({}, {"smi*/showclocks"})
        .Each("qvSmlGetClocks", Scope::Device, "ip", QV_SML_CLOCK_IP_XPU, [](int ip) -> Call {
            return [ip](unsigned id, unsigned) {
                unsigned values[QV_SML_MAX_CLOCK_VALUES];
                // count starts at QV_SML_MAX_CLOCK_VALUES, the length of values, for each ip from
                // 0 through QV_SML_CLOCK_IP_XPU.
                unsigned count = QV_SML_MAX_CLOCK_VALUES;
                return qvSmlGetClocks(id, static_cast<QvSmlClockIp>(ip), values, &count);
            };
        });
    r.Reads({}, {"smi*/pmdecsrc"}).Add("qvSmlGetCurrentClocksThrottleReason", Scope::Device, [](unsigned id, unsigned) {
        // The throttle reasons go into a 64-bit value; the die row below takes the same file.
        unsigned long long reasons = 0;
        return qvSmlGetCurrentClocksThrottleReason(id, &reasons);
    });
    r.Reads({}, {"smi*/pmdecsrc"})
        .Add("qvSmlGetDieCurrentClocksThrottleReason", Scope::Die, [](unsigned id, unsigned die) {
            unsigned long long reasons = 0;
            return qvSmlGetDieCurrentClocksThrottleReason(id, die, &reasons);
        });
    r.Reads({"smi*/showclocks"}).Add("qvSmlGetClocksFreq", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetClocksFreq(id, Out<QvSmlClocksFreqForAll>().get());
    });
    r.Reads({"smi*/showclocks"}).Add("qvSmlGetRealClocksFreq", Scope::Device, [](unsigned id, unsigned) {
        // Two records, one per output, each zeroed and freed after the call.
        return qvSmlGetRealClocksFreq(id, Out<QvSmlClocksFreqForAll>().get(), Out<QvSmlClockStatusForAll>().get());
    });
    r.Reads({"smi*/showclocks"}).Add("qvSmlGetDieClocksFreq", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieClocksFreq(id, die, Out<QvSmlClocksFreqForAll>().get());
    });
    r.Reads({"smi*/showspreadspectrum"}).Add("qvSmlGetClockSsMode", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetClockSsMode(id, Out<QvSmlClockSsMode>().get());
    });
    r.Reads({"smi*/showspreadspectrum"}).Add("qvSmlGetDieClockSsMode", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieClockSsMode(id, die, Out<QvSmlClockSsMode>().get());
    });
}

// DPM rows: three enumerations over ip and many single-record reads; the die forms follow at the
// end of the group.
void DpmRows(Rows& r) {
    r.Reads({}, {"smi*/showclkrange", "smi*/showvoltagerange"})
        .Each("qvSmlGetDpmIpClockInfo", Scope::Device, "ip", QV_SML_DPM_IP_DIDT, [](int ip) -> Call {
            return [ip](unsigned id, unsigned) {
                unsigned values[QV_SML_MAX_DPM_LEVELS];
                unsigned count = QV_SML_MAX_DPM_LEVELS;
                qvSmlGetDpmIpClockInfo(id, static_cast<QvSmlDpmIp>(ip), values, &count);
                // The clock and voltage calls share values; count is reset before the second call
                // because the first may change it through the pointer.
                count = QV_SML_MAX_DPM_LEVELS;
                return qvSmlGetDpmIpVddInfo(id, static_cast<QvSmlDpmIp>(ip), values, &count);
            };
        });
    r.Reads({}, {"smi*/dpmcount", "smi*/showperflevel"})
        .Each("qvSmlGetCurrentDpmIpPerfLevel", Scope::Device, "ip", QV_SML_DPM_IP_DIDT, [](int ip) -> Call {
            return [ip](unsigned id, unsigned) {
                unsigned level = 0;
                // The maximum level's code is dropped and level is then overwritten by the current
                // level.
                qvSmlGetDpmIpMaxPerfLevel(id, static_cast<QvSmlDpmIp>(ip), &level);
                return qvSmlGetCurrentDpmIpPerfLevel(id, static_cast<QvSmlDpmIp>(ip), &level);
            };
        });
    r.Reads({}, {"smi*/dpmcount", "smi*/showperflevel"})
        .Each("qvSmlGetCurrentDieDpmIpPerfLevel", Scope::Die, "ip", QV_SML_DPM_IP_DIDT, [](int ip) -> Call {
            return [ip](unsigned id, unsigned die) {
                unsigned level = 0;
                // As in the device form, the maximum's code is dropped and the current level
                // decides the result.
                qvSmlGetDieDpmIpMaxPerfLevel(id, die, static_cast<QvSmlDpmIp>(ip), &level);
                return qvSmlGetCurrentDieDpmIpPerfLevel(id, die, static_cast<QvSmlDpmIp>(ip), &level);
            };
        });
    r.Reads({}, {"smi*/dpmcount"}).Add("qvSmlGetDpmMaxPerfLevel", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmMaxPerfLevel(id, Out<QvSmlQvrDpmPerfLevel>().get());
    });
    r.Reads({"smi*/dpminterval"}).Add("qvSmlGetDpmInterval", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmInterval(id, Out<QvSmlDpmInterval>().get());
    });
    r.Reads({}, {"smi*/dpmctl"}).Add("qvSmlGetDpmParam", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmParam(id, Out<QvSmlDpmParam>().get());
    });
    r.Reads({}, {"smi*/showclkrange"}).Add("qvSmlGetDpmClockInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmClockInfo(id, Out<QvSmlDpmForAll>().get());
    });
    r.Reads({}, {"smi*/showvoltagerange"}).Add("qvSmlGetDpmVddInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmVddInfo(id, Out<QvSmlDpmForAll>().get());
    });
    r.Reads({}, {"smi*/showperflevel"}).Add("qvSmlGetCurrentDpmPerfLevel", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetCurrentDpmPerfLevel(id, Out<QvSmlDpmPerfLevel>().get());
    });
    r.Reads({}, {"smi*/counterctl"}).Add("qvSmlGetDpmCounter", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmCounter(id, Out<QvSmlDpmCounterForAll>().get());
    });
    r.Reads({}, {"smi*/dpmcount"}).Add("qvSmlGetAllDpmMaxPerfLevel", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetAllDpmMaxPerfLevel(id, Out<QvSmlDpmPerfLevel>().get());
    });
    r.Reads({}, {"smi*/dpm_table_ctrl"}).Add("qvSmlGetDpmMax", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmMax(id, Out<QvSmlDpmMaxForAll>().get());
    });
    r.Reads({}, {"smi*/dpm_table_ctrl"}).Add("qvSmlGetDpmBackup", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmBackup(id, Out<QvSmlDpmInfoForAll>().get());
    });
    r.Reads({}, {"smi*/dpm_table_ctrl"}).Add("qvSmlGetDpmCurrent", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmCurrent(id, Out<QvSmlDpmInfoForAll>().get());
    });
    r.Reads({}, {"smi*/dpm_table_ctrl"}).Add("qvSmlGetDpmHide", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmHide(id, Out<QvSmlDpmInfoForAll>().get());
    });
    r.Reads({}, {"smi*/showclkrange", "smi*/showvoltagerange"})
        .Add("qvSmlGetDieDpmClockInfo", Scope::Die, [](unsigned id, unsigned die) {
            // The voltage form's code is dropped; each call gets its own record.
            qvSmlGetDieDpmVddInfo(id, die, Out<QvSmlDpmForAll>().get());
            return qvSmlGetDieDpmClockInfo(id, die, Out<QvSmlDpmForAll>().get());
        });
    r.Reads({}, {"smi*/dpmcount", "smi*/showperflevel"})
        .Add("qvSmlGetCurrentDieDpmPerfLevel", Scope::Die, [](unsigned id, unsigned die) {
            // The all-maximum form's code is dropped; the current level decides the row's result.
            qvSmlGetDieAllDpmMaxPerfLevel(id, die, Out<QvSmlDpmPerfLevel>().get());
            return qvSmlGetCurrentDieDpmPerfLevel(id, die, Out<QvSmlDpmPerfLevel>().get());
        });
    r.Reads({}, {"smi*/counterctl"}).Add("qvSmlGetDieDpmCounter", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDpmCounter(id, die, Out<QvSmlDpmCounterForAll>().get());
    });
    r.Reads({"smi*/dpminterval"}).Add("qvSmlGetDieDpmInterval", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDpmInterval(id, die, Out<QvSmlDpmInterval>().get());
    });
    r.Reads({}, {"smi*/dpmctl"}).Add("qvSmlGetDieDpmParam", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDpmParam(id, die, Out<QvSmlDpmParam>().get());
    });
}

// Memory, usage, PCIe, slot, version and register rows; the memory rows list their files in both
// lists.
void UsagePcieVersionRows(Rows& r) {
    r.Reads({"smi*/showmeminfo"}, {"smi*/showmemuse"})
        .Add("qvSmlGetMemoryInfo", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetMemoryInfo(id, Out<QvSmlMemoryInfo>().get()); });
    r.Reads({"smi*/showmeminfo"}, {"smi*/showmemuse"})
        .Add("qvSmlGetDieMemoryInfo", Scope::Die,
             [](unsigned id, unsigned die) { return qvSmlGetDieMemoryInfo(id, die, Out<QvSmlMemoryInfo>().get()); });
    // One row per usage ip from 0 through QV_SML_USAGE_IP_XCORE, each listing both usage files.
    r.Reads({}, {"smi*/showuse", "smi*/showxcuse"})
        .Each("qvSmlGetDeviceIpUsage", Scope::Device, "ip", QV_SML_USAGE_IP_XCORE, [](int ip) -> Call {
            return [ip](unsigned id, unsigned) {
                int usage = 0;
                return qvSmlGetDeviceIpUsage(id, static_cast<QvSmlUsageIp>(ip), &usage);
            };
        });
    r.Reads({}, {"smi*/showuse", "smi*/showxcuse"})
        .Each("qvSmlGetDieIpUsage", Scope::Die, "ip", QV_SML_USAGE_IP_XCORE, [](int ip) -> Call {
            return [ip](unsigned id, unsigned die) {
                int usage = 0;
                return qvSmlGetDieIpUsage(id, die, static_cast<QvSmlUsageIp>(ip), &usage);
            };
        });
    r.Reads({}, {"smi*/deviceinfo", "smi*/showxcuse"})
        .Rooms("qvSmlGetXcoreApUsage", Scope::Device, [](unsigned room) -> Call {
            return [room](unsigned id, unsigned) {
                std::vector<unsigned> usage(room);
                // Both counts start at room though only one usage array, room long, is passed.
                unsigned count = room, dpcCount = room;
                return qvSmlGetXcoreApUsage(id, usage.data(), &count, &dpcCount);
            };
        });
    r.Reads({}, {"smi*/apuseageswitch"}).Add("qvSmlGetApUsageToggle", Scope::Device, [](unsigned id, unsigned) {
        unsigned on = 0;
        return qvSmlGetApUsageToggle(id, &on);
    });
    r.Reads({}, {"smi*/apuseageswitch"}).Add("qvSmlGetDieApUsageToggle", Scope::Die, [](unsigned id, unsigned die) {
        unsigned on = 0;
        return qvSmlGetDieApUsageToggle(id, die, &on);
    });
    r.Reads({}, {"smi*/pcicurrentlinkspeed", "smi*/pcicurrentlinkwidth"})
        .Add("qvSmlGetPcieInfo", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetPcieInfo(id, Out<QvSmlPcieInfo>().get()); });
    // These patterns carry no smi* prefix, so Files returns them exactly as written.
    r.Reads({}, {"max_link_speed", "max_link_width", "smi*/showvmtype"})
        .Add("qvSmlGetPcieMaxLinkInfo", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetPcieMaxLinkInfo(id, Out<QvSmlPcieInfo>().get()); });
    r.Reads({"smi*/showupstreambandwidth"}).Add("qvSmlGetPcieThroughput", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetPcieThroughput(id, Out<QvSmlPcieThroughput>().get());
    });
    r.Reads({"smi*/showupstreambandwidth"}).Add("qvSmlGetPcieBandwidth", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetPcieBandwidth(id, Out<QvSmlPcieBandwidth>().get());
    });
    r.Add("qvSmlGetPciDelay", Scope::Device, [](unsigned id, unsigned) {
        unsigned delay = 0;
        return qvSmlGetPciDelay(id, &delay);
    });
    // The DMI table is the only file of the slot row and sits in the first list.
    r.Reads({"/sys/firmware/dmi/tables/DMI"}).Add("qvSmlGetDeviceSlot", Scope::Device, [](unsigned id, unsigned) {
        unsigned slot = 0;
        return qvSmlGetDeviceSlot(id, &slot);
    });
    r.Reads({}, {"smi*/showdriverversion", "smi*/showfwinfo", "smi*/showvbios"})
        .Add("qvSmlGetVersion", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetVersion(id, Out<QvSmlVersion>().get()); });
    r.Reads({}, {"smi*/showdriverversion", "smi*/showfwinfo", "smi*/showvbios"})
        .Add("qvSmlGetDieVersion", Scope::Die,
             [](unsigned id, unsigned die) { return qvSmlGetDieVersion(id, die, Out<QvSmlVersion>().get()); });
    r.Reads({}, {"smi*/showdriverversion", "smi*/showfwinfo", "smi*/showvbios"})
        .Each("qvSmlGetDeviceVersion", Scope::Device, "unit", QV_SML_VERSION_UNIT_CCX3, [](int unit) -> Call {
            return [unit](unsigned id, unsigned) {
                char text[QV_SML_VERSION_TEXT_SIZE];
                // length starts at sizeof text, QV_SML_VERSION_TEXT_SIZE, for every unit from 0
                // through QV_SML_VERSION_UNIT_CCX3.
                unsigned length = sizeof text;
                return qvSmlGetDeviceVersion(id, static_cast<QvSmlVersionUnit>(unit), text, &length);
            };
        });
    r.Reads({}, {"smi*/showpptableversion"}).Rooms("qvSmlGetPptableVersion", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<char> text(room);
            // room goes in by value ahead of the buffer, so no length comes back.
            return qvSmlGetPptableVersion(id, room, text.data());
        };
    });
    r.Reads({}, {"smi*/showpptableversion"})
        .Add("qvSmlGetDiePptableVersion", Scope::Die, [](unsigned id, unsigned die) {
            char text[QV_SML_VERSION_TEXT_SIZE];
            // The die form has no room rows: its buffer is always QV_SML_VERSION_TEXT_SIZE long.
            return qvSmlGetDiePptableVersion(id, die, sizeof text, text);
        });
    r.Reads({}, {"/sys/kernel/debug/qvcd/reg_dump"})
        .Add("qvSmlGetRegisterData", Scope::Device, [](unsigned id, unsigned) {
            unsigned data[256];
            unsigned count = 256;
            // 0x1000 is passed as given and count starts at 256, the length of data.
            return qvSmlGetRegisterData(id, 0x1000, data, &count);
        });
    r.Reads({}, {"/sys/kernel/debug/qvcd/reg_dump"})
        .Add("qvSmlGetDeviceEthStatus", Scope::Device, [](unsigned id, unsigned) {
            unsigned status = 0;
            // The status row lists the same debugfs file as the register row.
            return qvSmlGetDeviceEthStatus(id, &status);
        });
}

void SliceRows(Rows& r) {
    // Every slice-related row lists the model file second.
    r.Reads({}, {"model"}).Add("qvSmlGetSgpuToggle", Scope::Device, [](unsigned id, unsigned) {
        unsigned on = 0;
        return qvSmlGetSgpuToggle(id, &on);
    });
    r.Reads({}, {"model", "sgpu/available_sched_quota", "sgpu/available_vram_quota", "sgpu/total_vram_quota"})
        .Add("qvSmlGetSgpuAvailableQuota", Scope::Device, [](unsigned id, unsigned) {
            return qvSmlGetSgpuAvailableQuota(id, Out<QvSmlSgpuAvailableQuota>().get());
        });
    r.Reads({}, {"model", "sgpu/sched_class", "sgpu/sched_timeslice"})
        .Add("qvSmlGetDeviceTimeslice", Scope::Device, [](unsigned id, unsigned) {
            unsigned timeslice = 0;
            QvSmlSchedClass schedClass;
            // The scheduling class code is dropped; the timeslice decides the row's result.
            qvSmlGetDeviceSchedClass(id, &schedClass);
            return qvSmlGetDeviceTimeslice(id, &timeslice);
        });
    // The slice readings take the slice id where die readings take the die:
    // slices 0 and 1.
    for (unsigned slice : {0u, 1u}) {
        const std::string detail = "slice " + std::to_string(slice);
        const std::string folder = "sgpu/sgpu" + std::to_string(slice) + "/";
        const std::string dieFolder = "smi*/sgpu" + std::to_string(slice) + "/";
        r.Reads({}, {"model", folder + "gpu_id", folder + "minor", folder + "node_id", folder + "online",
                     folder + "sched_priority", folder + "sched_quota", folder + "vram_quota", dieFolder + "meminfo",
                     dieFolder + "utilization", "driver/layout/nodes/*/active", "driver/layout/nodes/*/unique_id"})
            .Add(
                "qvSmlGetSgpuInfo", Scope::Device,
                [slice](unsigned id, unsigned) {
                    int state = 0, usage = 0;
                    unsigned gpuId = 0;
                    // State, usage, GPU id and memory codes are dropped; the info call decides the
                    // result. slice is captured by value, so each row keeps its own.
                    qvSmlGetSgpuState(id, slice, &state);
                    qvSmlGetSgpuUsage(id, slice, &usage);
                    qvSmlGetSgpuGpuId(id, slice, &gpuId);
                    qvSmlGetSgpuMemory(id, slice, Out<QvSmlSgpuMemoryInfo>().get());
                    return qvSmlGetSgpuInfo(id, slice, Out<QvSmlSgpuInfo>().get());
                },
                detail);
        // Reads comes before every Add here because each Add outside Each and Rooms clears the
        // lists.
        for (unsigned room : c_rooms) {
            // Details read like "slice 0 room 64"; room is also passed to Add, since these rows
            // come from Add rather than Rooms.
            const std::string roomDetail = detail + " room " + std::to_string(room);
            r.Reads({folder + "alias"}, {"model"})
                .Add(
                    "qvSmlGetSgpuAlias", Scope::Device,
                    [slice, room](unsigned id, unsigned) {
                        std::vector<char> text(room);
                        unsigned length = room;
                        return qvSmlGetSgpuAlias(id, slice, text.data(), &length);
                    },
                    roomDetail, room);
            r.Reads({folder + "annotations"}, {"model"})
                .Add(
                    "qvSmlGetSgpuAnnotationsId", Scope::Device,
                    [slice, room](unsigned id, unsigned) {
                        std::vector<char> text(room);
                        unsigned length = room;
                        return qvSmlGetSgpuAnnotationsId(id, slice, text.data(), &length);
                    },
                    roomDetail, room);
            r.Reads({dieFolder + "overrun"}, {"model"})
                .Add(
                    "qvSmlGetSgpuSchedulingLatency", Scope::Device,
                    [slice, room](unsigned id, unsigned) {
                        // The latency values array and count both start at room.
                        std::vector<int> values(room);
                        unsigned count = room;
                        return qvSmlGetSgpuSchedulingLatency(id, slice, values.data(), &count);
                    },
                    roomDetail, room);
        }
    }
}

// PCI events, RAS and ECC readings (the setters and event requests are left
// out: the sweep only reads).
void ReliabilityRows(Rows& r) {
    // The event list of each event type.
    static const char* const c_eventFiles[] = {"smi*/pci_aer_ue", "smi*/pci_aer_ce", "smi*/pci_synfld", "smi*/pci_dbe",
                                               "smi*/pci_mmio_inv"};
    r.Reads({"smi*/pci_mmio_inv"}).Add("qvSmlGetPciMmioState", Scope::Device, [](unsigned id, unsigned) {
        unsigned state = 0;
        // The v2 code is dropped; the older form's state decides the result.
        qvSmlGetPciMmioState_v2(id, Out<QvSmlPciMMioInfo>().get());
        return qvSmlGetPciMmioState(id, &state);
    });
    // Five types times two rooms give ten rows; c_eventFiles is indexed by the type's value, so
    // its order follows the enum from QV_SML_PCI_EVENT_AER_UE to QV_SML_PCI_EVENT_MMIO_INV.
    // Details look like "type 2 room 1".
    for (int type = QV_SML_PCI_EVENT_AER_UE; type <= QV_SML_PCI_EVENT_MMIO_INV; ++type) {
        for (unsigned room : c_rooms) {
            r.Reads({c_eventFiles[type]})
                .Add(
                    "qvSmlGetPciEventInfo", Scope::Device,
                    [type, room](unsigned id, unsigned) {
                        std::vector<QvSmlPciEventInfo> events(room);
                        unsigned count = room;
                        return qvSmlGetPciEventInfo(id, static_cast<QvSmlPciEventType>(type), events.data(), &count);
                    },
                    "type " + std::to_string(type) + " room " + std::to_string(room), room);
        }
    }
    r.Reads({"smi*/rasshowcount"}, {"smi*/rasshowstatus"})
        .Add("qvSmlGetRasErrorData", Scope::Device, [](unsigned id, unsigned) {
            // The v2 and status codes are dropped; the last call's error data decides the result.
            qvSmlGetRasErrorData_v2(id, Out<QvSmlRasErrorData_v2>().get());
            qvSmlGetRasStatusData(id, Out<QvSmlRasStatusData>().get());
            return qvSmlGetRasErrorData(id, Out<QvSmlRasErrorData>().get());
        });
    r.Reads({"smi*/rasshowcount"}, {"smi*/rasshowstatus"})
        .Add("qvSmlGetDieRasErrorData", Scope::Die, [](unsigned id, unsigned die) {
            // The die status code is dropped; the die error data decides the result.
            qvSmlGetDieRasStatusData(id, die, Out<QvSmlRasStatusData>().get());
            return qvSmlGetDieRasErrorData(id, die, Out<QvSmlRasErrorData>().get());
        });
    r.Reads({"smi*/rasshowcount"}, {"smi*/rasshowstatus"})
        .Rooms("qvSmlGetDieRasErrorData_v3", Scope::Die, [](unsigned room) -> Call {
            return [room](unsigned id, unsigned die) {
                std::vector<QvSmlRasErrorData_v3> errors(room);
                std::vector<QvSmlRasStatus_v3> status(room);
                unsigned count = room;
                // count is reset to room before each of the four calls; status and errors are
                // reused across calls, and the die's error data decides the result.
                qvSmlGetDieRasStatus_v3(id, die, status.data(), &count);
                count = room;
                qvSmlGetRasErrorData_v3(id, errors.data(), &count);
                count = room;
                qvSmlGetRasStatus_v3(id, status.data(), &count);
                count = room;
                return qvSmlGetDieRasErrorData_v3(id, die, errors.data(), &count);
            };
        });
    r.Reads({}, {"smi*/hbmeccctrl", "smi*/ras_show_mem_ecc_info"})
        .Add("qvSmlGetDieEccState", Scope::Die, [](unsigned id, unsigned die) {
            unsigned state = 0;
            // state is shared by the first and last call; the three codes before the last are
            // dropped.
            qvSmlGetEccState(id, &state);
            qvSmlGetTotalEccErrors(id, Out<QvSmlEccErrorCount>().get());
            qvSmlGetDieTotalEccErrors(id, die, Out<QvSmlEccErrorCount>().get());
            return qvSmlGetDieEccState(id, die, &state);
        });
    // Selectors 0 and 7 each make two rows, four in all, with details such as "selector 0 room
    // 64".
    for (unsigned selector : {0u, 7u}) {
        r.Reads({}, {"smi*/get_ecc_scrub"})
            .Rooms(
                "qvSmlGetDieEccScrub", Scope::Die,
                [selector](unsigned room) -> Call {
                    return [selector, room](unsigned id, unsigned die) {
                        std::vector<QvSmlEccScrub> records(room);
                        unsigned count = room;
                        qvSmlGetEccScrub(id, selector, records.data(), &count);
                        // count is reset before the die form because the device form may change it
                        // through the pointer; the records are shared.
                        count = room;
                        return qvSmlGetDieEccScrub(id, die, selector, records.data(), &count);
                    };
                },
                "selector " + std::to_string(selector));
    }
    // The correctable AER file goes first, the fatal and non-fatal ones second.
    r.Reads({"aer_dev_correctable"}, {"aer_dev_fatal", "aer_dev_nonfatal"})
        .Add("qvSmlGetAer", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetAer(id, Out<QvSmlAer>().get()); });
}

// Power and control rows, mostly as device and die pairs listing the same file.
void PowerControlRows(Rows& r) {
    r.Reads({"smi*/cgcgcontrol"}).Add("qvSmlGetCgcgPowerState", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetCgcgPowerState(id, Out<QvSmlCgcgState>().get());
    });
    r.Reads({"smi*/cgcgcontrol"}).Add("qvSmlGetDieCgcgPowerState", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieCgcgPowerState(id, die, Out<QvSmlCgcgState>().get());
    });
    r.Reads({}, {"smi*/showpmbusvol"}).Add("qvSmlGetPmbusElectricInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetPmbusElectricInfo(id, Out<QvSmlPmbusElectricInfo>().get());
    });
    r.Reads({}, {"smi*/showpmbusvol"}).Add("qvSmlGetDiePmbusElectricInfo", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDiePmbusElectricInfo(id, die, Out<QvSmlPmbusElectricInfo>().get());
    });
    r.Reads({"smi*/ippowerstate"}).Add("qvSmlGetPowerState", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetPowerState(id, Out<QvSmlPowerState>().get());
    });
    r.Reads({"smi*/ippowerstate"}).Add("qvSmlGetDiePowerState", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDiePowerState(id, die, Out<QvSmlPowerState>().get());
    });
    // No Reads comes before, so this row lists no files, unlike the _C form after it.
    r.Add("qvSmlGetBoardElectricInfo", Scope::Device,
          [](unsigned id, unsigned) { return qvSmlGetBoardElectricInfo(id, Out<QvSmlBoardElectricInfo>().get()); });
    r.Reads({}, {"smi*/showboardpowerinfo"})
        .Add("qvSmlGetBoardElectricInfo_C", Scope::Device, [](unsigned id, unsigned) {
            return qvSmlGetBoardElectricInfo_C(id, Out<QvSmlBoardElectricInfo_C>().get());
        });
    r.Reads({}, {"smi*/readpd"}).Add("qvSmlGetDiePd", Scope::Die, [](unsigned id, unsigned die) {
        // Both calls get the same option and value; the device code is dropped and the die code
        // decides.
        QvSmlPdOpt option{1, 0};
        unsigned value = 0;
        qvSmlGetPd(id, &option, &value);
        return qvSmlGetDiePd(id, die, &option, &value);
    });
    r.Reads({"smi*/readdrm"}).Add("qvSmlGetDrm", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDrm(id, Out<QvSmlDrm>().get());
    });
    r.Reads({"smi*/readdrm"}).Add("qvSmlGetDieDrm", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDrm(id, die, Out<QvSmlDrm>().get());
    });
    r.Reads({}, {"smi*/showvc"}).Add("qvSmlGetDieRavs", Scope::Die, [](unsigned id, unsigned die) {
        QvSmlRavsOpt option{QV_SML_RAVS_IP_XCORE, 0};
        // Each call gets its own zeroed record; the option is shared.
        qvSmlGetRavs(id, &option, Out<QvSmlRavs>().get());
        return qvSmlGetDieRavs(id, die, &option, Out<QvSmlRavs>().get());
    });
    r.Reads({"smi*/dpmfeature"}).Add("qvSmlGetDpmFeature", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmFeature(id, Out<QvSmlDpmFeature>().get());
    });
    r.Reads({"smi*/dpmfeature"}).Add("qvSmlGetDieDpmFeature", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDpmFeature(id, die, Out<QvSmlDpmFeature>().get());
    });
    r.Reads({}, {"smi*/dpmusage"}).Add("qvSmlGetDpmByUsageToggle", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDpmByUsageToggle(id, Out<QvSmlDpmByUsageToggle>().get());
    });
    r.Reads({}, {"smi*/dpmusage"}).Add("qvSmlGetDieDpmByUsageToggle", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieDpmByUsageToggle(id, die, Out<QvSmlDpmByUsageToggle>().get());
    });
    r.Reads({"smi*/eeprom_margin_ctrl"}).Add("qvSmlGetVoltageMarginInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetVoltageMarginInfo(id, Out<QvSmlVoltageMarginInfo>().get());
    });
    r.Reads({"smi*/eeprom_margin_ctrl"}).Add("qvSmlGetDieVoltageMarginInfo", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieVoltageMarginInfo(id, die, Out<QvSmlVoltageMarginInfo>().get());
    });
    r.Reads({"smi*/pow_persist_ctrl"}).Add("qvSmlGetPersistentMode", Scope::Device, [](unsigned id, unsigned) {
        unsigned mode = 0;
        return qvSmlGetPersistentMode(id, &mode);
    });
    r.Reads({"smi*/pow_persist_ctrl"}).Add("qvSmlGetDiePersistentMode", Scope::Die, [](unsigned id, unsigned die) {
        unsigned mode = 0;
        return qvSmlGetDiePersistentMode(id, die, &mode);
    });
    r.Reads({"smi*/fan_ctrl"}).Add("qvSmlGetFanSpeedInfo", Scope::Device, [](unsigned id, unsigned) {
        unsigned rpm = 0, pwm = 0;
        return qvSmlGetFanSpeedInfo(id, &rpm, &pwm);
    });
    r.Reads({"smi*/showvmread"}).Rooms("qvSmlGetVmInfo", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            // The records array and count start at room; the count pointer comes first here, ahead
            // of the records.
            std::vector<QvSmlVmInfo> records(room);
            unsigned count = room;
            return qvSmlGetVmInfo(id, &count, records.data());
        };
    });
    r.Reads({"smi*/showvmread"}).Rooms("qvSmlGetDieVmInfo", Scope::Die, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned die) {
            std::vector<QvSmlVmInfo> records(room);
            unsigned count = room;
            return qvSmlGetDieVmInfo(id, die, &count, records.data());
        };
    });
    r.Reads({"smi*/dumppptable"}).Add("qvSmlDumpPptable", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlDumpPptable(id, Out<QvSmlPptableData>().get());
    });
    r.Reads({"smi*/dumppptable"}).Add("qvSmlDumpDiePptable", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlDumpDiePptable(id, die, Out<QvSmlPptableData>().get());
    });
    r.Reads({"smi*/readsmbus"}).Add("qvSmlReadSmbus", Scope::Device, [](unsigned id, unsigned) {
        // Each row builds its own record from the same fixed field values, so the device and die
        // forms start alike.
        QvSmlIicInfo info{"0x58", "0x8b", 2, 0, ""};
        return qvSmlReadSmbus(id, &info);
    });
    r.Reads({"smi*/readsmbus"}).Add("qvSmlReadDieSmbus", Scope::Die, [](unsigned id, unsigned die) {
        QvSmlIicInfo info{"0x58", "0x8b", 2, 0, ""};
        return qvSmlReadDieSmbus(id, die, &info);
    });
    r.Reads({}, {"smi*/readpmbus"}).Add("qvSmlReadDiePmbus", Scope::Die, [](unsigned id, unsigned die) {
        // Here one record goes to both calls, so the die call sees whatever the device call left
        // in it.
        QvSmlIicInfo info{"0x40", "0x21", 1, 0, ""};
        qvSmlReadPmbus(id, &info);
        return qvSmlReadDiePmbus(id, die, &info);
    });
}

// HBM and memory controllers (the controller's setters, the self-repair trigger
// and back pressure are left out).
void HbmRows(Rows& r) {
    r.Reads({"smi*/showmcbandwidth"}, {"smi*/showhbmratio"})
        .Add("qvSmlGetHbmBandWidth", Scope::Device, [](unsigned id, unsigned) {
            // The monitor ratio's code is dropped; bandwidth decides the result. The ratio file is
            // listed second here and first in the row below.
            qvSmlGetHbmMonitorRatio(id, Out<QvSmlHbmMonitorRatio>().get());
            return qvSmlGetHbmBandWidth(id, Out<QvSmlHbmBandwidth>().get());
        });
    r.Reads({"smi*/showmcbandwidth"}).Add("qvSmlGetDieHbmBandWidth", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieHbmBandWidth(id, die, Out<QvSmlHbmBandwidth>().get());
    });
    r.Reads({"smi*/showhbmratio"}).Add("qvSmlGetHbmMonitorRatio", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetHbmMonitorRatio(id, Out<QvSmlHbmMonitorRatio>().get());
    });
    r.Reads({"smi*/showhbmtrainstatus"}).Add("qvSmlGetHbmTrainStatus", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetHbmTrainStatus(id, Out<QvSmlHbmTrainStatus>().get());
    });
    r.Reads({"smi*/showhbmtrainstatus"}).Add("qvSmlGetDieHbmTrainStatus", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieHbmTrainStatus(id, die, Out<QvSmlHbmTrainStatus>().get());
    });
    r.Reads({"smi*/hbm_ac_timing"}).Add("qvSmlDumpHbmAcTiming", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlDumpHbmAcTiming(id, Out<QvSmlHbmAcTimingData>().get());
    });
    r.Reads({"smi*/hbm_ac_timing"}).Add("qvSmlDumpDieHbmAcTiming", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlDumpDieHbmAcTiming(id, die, Out<QvSmlHbmAcTimingData>().get());
    });
    r.Reads({"smi*/showhbmtemp"}).Add("qvSmlGetHbmTemp", Scope::Device, [](unsigned id, unsigned) {
        // The memory type code is dropped; the HBM temperature decides the result.
        qvSmlGetMemoryType(id, Out<QvSmlMemoryType>().get());
        return qvSmlGetHbmTemp(id, Out<QvSmlHbmTemp>().get());
    });
    r.Reads({"smi*/hbm_ctrl"}).Add("qvSmlGetHbmCtrlInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetHbmCtrlInfo(id, Out<QvSmlHbmCtrlInfo>().get());
    });
    r.Reads({"smi*/hbm_ctrl"}).Add("qvSmlGetHbmCtrlEcsLog", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetHbmCtrlEcsLog(id, Out<QvSmlHbmCtrlEcsLog>().get());
    });
    r.Reads({"smi*/hbm_ctrl"}).Rooms("qvSmlGetHbmCtrlRwCounter", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<QvSmlHbmCtrlRwCounterForMc> records(QV_SML_HBM_RW_COUNTER_RECORDS);  // the count is not the room
            // Room 1 and room 64 differ only in the count handed in.
            unsigned count = room;
            return qvSmlGetHbmCtrlRwCounter(id, records.data(), &count);
        };
    });
    r.Reads({"smi*/hbm_ctrl"}).Add("qvSmlGetHbmCtrlSeflRepairStatus", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetHbmCtrlSeflRepairStatus(id, Out<QvSmlSelfRepairStatus>().get());
    });
    // No Reads precedes either MC AC row, device or die, so both list no files.
    r.Add("qvSmlGetMcAcRegisterData", Scope::Device,
          [](unsigned id, unsigned) { return qvSmlGetMcAcRegisterData(id, Out<QvSmlMcAcRegisterData>().get()); });
    r.Add("qvSmlGetDieMcAcRegisterData", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieMcAcRegisterData(id, die, Out<QvSmlMcAcRegisterData>().get());
    });
}

// EEPROM, fuses, firmware log levels and harvest (the EEPROM reset and the log
// setters are left out).
void EepromFuseLogRows(Rows& r) {
    r.Reads({"smi*/showe2prominfo"}).Add("qvSmlGetEepromInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetEepromInfo(id, Out<QvSmlEepromInfo>().get());
    });
    r.Reads({"smi*/showe2prominfo"}).Add("qvSmlGetDieEepromInfo", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieEepromInfo(id, die, Out<QvSmlEepromInfo>().get());
    });
    r.Reads({"smi*/showe2prominfo"}).Rooms("qvSmlGetBoardSerial", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<char> serial(room);
            unsigned length = room;
            return qvSmlGetBoardSerial(id, serial.data(), &length);
        };
    });
    r.Reads({"smi*/reade2prom"}).Rooms("qvSmlGetBadPageAddress", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            // The address array and count start at room; the device form takes the buffer ahead of
            // the count.
            std::vector<unsigned> addresses(room);
            unsigned count = room;
            return qvSmlGetBadPageAddress(id, addresses.data(), &count);
        };
    });
    r.Reads({"smi*/reade2prom"}).Rooms("qvSmlGetDieBadPageAddress", Scope::Die, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned die) {
            std::vector<unsigned> addresses(room);
            unsigned count = room;
            // The die form takes the count ahead of the buffer, the reverse of the device form.
            return qvSmlGetDieBadPageAddress(id, die, &count, addresses.data());
        };
    });
    r.Reads({"smi*/reade2prom"}).Add("qvSmlGetEccInfo", Scope::Device, [](unsigned id, unsigned) {
        std::vector<QvSmlEccInfo> records(QV_SML_EEPROM_ECC_RECORDS);
        // Both counts start at 0 and the buffer holds QV_SML_EEPROM_ECC_RECORDS records whatever
        // the row.
        unsigned count1 = 0, count2 = 0;
        return qvSmlGetEccInfo(id, &count1, &count2, records.data());
    });
    r.Reads({"smi*/reade2prom"}).Add("qvSmlGetDieEccInfo", Scope::Die, [](unsigned id, unsigned die) {
        std::vector<QvSmlEccInfo> records(QV_SML_EEPROM_ECC_RECORDS);
        unsigned count1 = 0, count2 = 0;
        return qvSmlGetDieEccInfo(id, die, &count1, &count2, records.data());
    });
    r.Reads({"smi*/showe2prominfo"}).Add("qvSmlGetRecordEventInfo", Scope::Device, [](unsigned id, unsigned) {
        // empty receives a value through the pointer; the record comes zeroed.
        unsigned empty = 0;
        return qvSmlGetRecordEventInfo(id, &empty, Out<QvSmlRecordEventInfo>().get());
    });
    r.Reads({"smi*/showe2prominfo"}).Add("qvSmlGetDieRecordEventInfo", Scope::Die, [](unsigned id, unsigned die) {
        unsigned empty = 0;
        return qvSmlGetDieRecordEventInfo(id, die, &empty, Out<QvSmlRecordEventInfo>().get());
    });
    r.Reads({"smi*/showfuseinfo"}).Add("qvSmlGetFuseInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetFuseInfo(id, Out<QvSmlFuseInfo>().get());
    });
    r.Reads({"smi*/showfuseinfo"}).Add("qvSmlGetDieFuseInfo", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieFuseInfo(id, die, Out<QvSmlFuseInfo>().get());
    });
    r.Reads({"smi*/showfuseinfo"}).Rooms("qvSmlGetChipSerial", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<char> serial(room);
            unsigned length = room;
            return qvSmlGetChipSerial(id, serial.data(), &length);
        };
    });
    r.Reads({"smi*/showfuseinfo"}).Rooms("qvSmlGetDieChipSerial", Scope::Die, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned die) {
            std::vector<char> serial(room);
            unsigned length = room;
            return qvSmlGetDieChipSerial(id, die, serial.data(), &length);
        };
    });
    // One bit, and a range longer than the pieces read.
    r.Reads({"smi*/fusedump"}).Add("qvSmlDumpFuse", Scope::Device, [](unsigned id, unsigned) {
        // This first call's code is dropped; the longer range decides the result.
        qvSmlDumpFuse(id, 0, 0, 0, 0, Out<QvSmlFuseData>().get());
        return qvSmlDumpFuse(id, 0, 0, 63, 31, Out<QvSmlFuseData>().get());
    });
    r.Reads({"smi*/fusedump"}).Add("qvSmlDumpDieFuse", Scope::Die, [](unsigned id, unsigned die) {
        // The die form makes only the longer-range call.
        return qvSmlDumpDieFuse(id, die, 0, 0, 63, 31, Out<QvSmlFuseData>().get());
    });
    r.Reads({"smi*/fusedump"}).Add("qvSmlGetCoef", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetCoef(id, Out<QvSmlAllCoef>().get());
    });
    r.Reads({"smi*/fusedump"}).Add("qvSmlGetDieCoef", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieCoef(id, die, Out<QvSmlAllCoef>().get());
    });
    r.Reads({}, {"/sys/kernel/debug/qvcd/reg_dump"})
        .Add("qvSmlGetXcoreConfigId", Scope::Device, [](unsigned id, unsigned) {
            unsigned configId = 0;
            return qvSmlGetXcoreConfigId(id, &configId);
        });
    r.Reads({}, {"/sys/kernel/debug/qvcd/reg_dump"})
        .Add("qvSmlGetDieXcoreConfigId", Scope::Die, [](unsigned id, unsigned die) {
            unsigned configId = 0;
            return qvSmlGetDieXcoreConfigId(id, die, &configId);
        });
    r.Reads({"smi*/loglevel"}).Add("qvSmlGetFwLoglevel", Scope::Device, [](unsigned id, unsigned) {
        // The v2 code is dropped; each call gets its own record.
        qvSmlGetFwLoglevel_v2(id, Out<QvSmlFwLoglevel_v2>().get());
        return qvSmlGetFwLoglevel(id, Out<QvSmlFwLoglevel>().get());
    });
    r.Reads({"smi*/loglevel"}).Add("qvSmlGetDieFwLoglevel", Scope::Die, [](unsigned id, unsigned die) {
        qvSmlGetDieFwLoglevel_v2(id, die, Out<QvSmlFwLoglevel_v2>().get());
        return qvSmlGetDieFwLoglevel(id, die, Out<QvSmlFwLoglevel>().get());
    });
    // Rows run over every ip from 0 through QV_SML_FW_IP_ALL inclusive.
    r.Reads({"smi*/loglevel"}).Each("qvSmlGetFwIpLoglevel", Scope::Device, "ip", QV_SML_FW_IP_ALL, [](int ip) -> Call {
        return [ip](unsigned id, unsigned) {
            QvSmlLoglevel level;
            return qvSmlGetFwIpLoglevel(id, static_cast<QvSmlFwIpName>(ip), &level);
        };
    });
    // The die enumeration covers the same ips and lists the same file.
    r.Reads({"smi*/loglevel"}).Each("qvSmlGetDieFwIpLoglevel", Scope::Die, "ip", QV_SML_FW_IP_ALL, [](int ip) -> Call {
        return [ip](unsigned id, unsigned die) {
            QvSmlLoglevel level;
            return qvSmlGetDieFwIpLoglevel(id, die, static_cast<QvSmlFwIpName>(ip), &level);
        };
    });
    r.Reads({"smi*/logmodule"}).Add("qvSmlGetLogModuleState", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetLogModuleState(id, Out<QvSmlLogModuleState>().get());
    });
    r.Reads({"smi*/logmodule"}).Add("qvSmlGetDieLogModuleState", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieLogModuleState(id, die, Out<QvSmlLogModuleState>().get());
    });
    r.Reads({"smi*/showharvest"}).Add("qvSmlGetHarvestInfo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetHarvestInfo(id, Out<QvSmlHarvestInfo>().get());
    });
}

// Interconnect links, Ethernet and optical modules (the link state setter, the
// Ethernet training setters and the proxy, which calls any firmware function
// by number, are left out; so is CXL, whose every query runs the mailbox by
// writing the device's registers).
void LinkRows(Rows& r) {
    // Two link types times two rooms times four rows give sixteen rows.
    for (int type : {QV_SML_SELVO_LINK_TYPE_I, QV_SML_SELVO_LINK_TYPE_T}) {
        for (unsigned room : c_rooms) {
            const std::string detail = "type " + std::to_string(type) + " room " + std::to_string(room);
            // The cast happens once here so each lambda captures the enum and room by value.
            const auto linkType = static_cast<QvSmlSelvoLinkType>(type);
            const std::string letter = type == QV_SML_SELVO_LINK_TYPE_I ? "i" : "t";
            const std::string bandwidth = "smi*/showselvolk" + letter + "bandwidth";
            const std::string traffic = "smi*/selvolk" + letter + "_traffic_stat";
            // A fresh Reads before each Add, since the previous Add cleared the lists.
            r.Reads({bandwidth})
                .Add(
                    "qvSmlGetSelvoLinkBandwidth", Scope::Device,
                    [linkType, room](unsigned id, unsigned) {
                        std::vector<QvSmlSelvoLinkBandwidth> ports(room);
                        unsigned count = room;
                        return qvSmlGetSelvoLinkBandwidth(id, linkType, &count, ports.data());
                    },
                    detail, room);
            r.Reads({bandwidth})
                .Add(
                    "qvSmlGetDieSelvoLinkBandwidth", Scope::Die,
                    [linkType, room](unsigned id, unsigned die) {
                        std::vector<QvSmlSelvoLinkBandwidth> ports(room);
                        unsigned count = room;
                        return qvSmlGetDieSelvoLinkBandwidth(id, die, linkType, &count, ports.data());
                    },
                    detail, room);
            r.Reads({traffic}).Add(
                "qvSmlGetSelvoLinkTrafficStat", Scope::Device,
                [linkType, room](unsigned id, unsigned) {
                    std::vector<QvSmlSelvoLinkTrafficStat> ports(room);
                    unsigned count = room;
                    return qvSmlGetSelvoLinkTrafficStat(id, linkType, &count, ports.data());
                },
                detail, room);
            r.Reads({traffic}).Add(
                "qvSmlGetDieSelvoLinkTrafficStat", Scope::Die,
                [linkType, room](unsigned id, unsigned die) {
                    std::vector<QvSmlSelvoLinkTrafficStat> ports(room);
                    unsigned count = room;
                    return qvSmlGetDieSelvoLinkTrafficStat(id, die, linkType, &count, ports.data());
                },
                detail, room);
        }
    }
    r.Reads({"smi*/showselvolkaer"}).Rooms("qvSmlGetSelvoLinkAer", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            // The port arrays and counts start at room, and the count pointer precedes the array.
            std::vector<QvSmlSelvoLinkAer> ports(room);
            unsigned count = room;
            return qvSmlGetSelvoLinkAer(id, &count, ports.data());
        };
    });
    r.Reads({"smi*/showselvolkaer"}).Rooms("qvSmlGetDieSelvoLinkAer", Scope::Die, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned die) {
            std::vector<QvSmlSelvoLinkAer> ports(room);
            unsigned count = room;
            return qvSmlGetDieSelvoLinkAer(id, die, &count, ports.data());
        };
    });
    // Both lists are filled; Files gives the two link files and then the two PCI link files.
    r.Reads({"smi*/showselvolkspeed", "smi*/showselvolkwidth"},
            {"smi*/pcicurrentlinkspeed", "smi*/pcicurrentlinkwidth"})
        .Add("qvSmlGetSelvoLinkInfo", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetSelvoLinkInfo(id, Out<QvSmlSelvoLinkInfo>().get()); });
    r.Reads({"smi*/showselvolkspeed", "smi*/showselvolkwidth"},
            {"smi*/pcicurrentlinkspeed", "smi*/pcicurrentlinkwidth"})
        .Rooms("qvSmlGetSelvoLinkInfo_v2", Scope::Device, [](unsigned room) -> Call {
            return [room](unsigned id, unsigned) {
                std::vector<QvSmlSingleQvlkInfo> ports(room);
                unsigned count = room;
                // The count pointer precedes the array in this device form.
                return qvSmlGetSelvoLinkInfo_v2(id, &count, ports.data());
            };
        });
    r.Reads({"smi*/showselvolkspeed", "smi*/showselvolkwidth"},
            {"smi*/pcicurrentlinkspeed", "smi*/pcicurrentlinkwidth"})
        .Rooms("qvSmlGetDieSelvoLinkInfo", Scope::Die, [](unsigned room) -> Call {
            return [room](unsigned id, unsigned die) {
                std::vector<QvSmlSingleQvlkInfo> ports(room);
                unsigned count = room;
                // The die form takes the buffer before the count, the reverse of the _v2 device
                // form.
                return qvSmlGetDieSelvoLinkInfo(id, die, ports.data(), &count);
            };
        });
    r.Reads({"smi*/selvolink_ctrl"}).Rooms("qvSmlGetSelvoLinkState", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<char> text(room);
            unsigned length = room;
            // The state record comes zeroed and the text buffer and length both start at room.
            return qvSmlGetSelvoLinkState(id, Out<QvSmlSelvoLinkState>().get(), text.data(), &length);
        };
    });
    r.Reads({"smi*/selvolink_ctrl"}).Rooms("qvSmlGetDieSelvoLinkState", Scope::Die, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned die) {
            std::vector<char> text(room);
            unsigned length = room;
            return qvSmlGetDieSelvoLinkState(id, die, Out<QvSmlSelvoLinkState>().get(), text.data(), &length);
        };
    });
    r.Reads({"smi*/showselvolkstatus"}).Rooms("qvSmlGetSelvoLinkPortState", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            std::vector<QvSmlQvlkPortState> states(room);
            unsigned count = room;
            // The state array precedes the count pointer in both port-state forms.
            return qvSmlGetSelvoLinkPortState(id, states.data(), &count);
        };
    });
    r.Reads({"smi*/showselvolkstatus"}).Rooms("qvSmlGetDieSelvoLinkPortState", Scope::Die, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned die) {
            std::vector<QvSmlQvlkPortState> states(room);
            unsigned count = room;
            return qvSmlGetDieSelvoLinkPortState(id, die, states.data(), &count);
        };
    });
    r.Reads({}, {"smi*/showtopology"}).Add("qvSmlGetSelvoLinkTopo", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetSelvoLinkTopo(id, Out<QvSmlSelvoLinkTopo>().get());
    });
    r.Reads({}, {"smi*/showtopology"}).Add("qvSmlGetDieSelvoLinkTopo", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieSelvoLinkTopo(id, die, Out<QvSmlSelvoLinkTopo>().get());
    });
    // The Ethernet bandwidth and throughput rows list the topology file second.
    r.Reads({"smi*/showethitbandwidth"}, {"smi*/showtopology"})
        .Add("qvSmlGetEthBandwidth", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetEthBandwidth(id, Out<QvSmlEthBandwidth>().get()); });
    r.Reads({"smi*/showethitbandwidth"}, {"smi*/showtopology"})
        .Add("qvSmlGetEthThroughput", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetEthThroughput(id, Out<QvSmlEthThroughput>().get()); });
    r.Reads({"smi*/eth_config_link_param"}).Add("qvSmlShowEthTrainConfig", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlShowEthTrainConfig(id, Out<QvSmlEthTrainConfig>().get());
    });
    // The table holds first count x second count lanes.
    r.Reads({"smi*/showetheyepattern"}).Rooms("qvSmlGetEthSerdesSnrInfo", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            // Both counts start at room, so room 64 passes a 4096-entry table and room 1 a single
            // entry.
            std::vector<QvSmlEthSerdesSnrInfo> entries(room * room);
            unsigned first = room, second = room;
            return qvSmlGetEthSerdesSnrInfo(id, entries.data(), &first, &second);
        };
    });
    // read is a plain function pointer, so the lambdas below carry no capture and take the room as
    // a parameter.
    struct Optical {
        const char* api;
        const char* file;
        QvSmlReturn (*read)(unsigned id, unsigned room);
    };
    // Three modules times two rooms give six rows.
    for (const Optical& optical :
         {Optical{"qvSmlGetOpticalModuleStatus", "smi*/qsfpstatus",
                  [](unsigned id, unsigned room) {
                      std::vector<QvSmlOpticalModuleStatus> modules(room);
                      // &room is the parameter's address, so whatever count comes back stays in
                      // this function.
                      return qvSmlGetOpticalModuleStatus(id, modules.data(), &room);
                  }},
          Optical{"qvSmlGetOpticalModuleInfo", "smi*/qsfpinfo",
                  [](unsigned id, unsigned room) {
                      std::vector<QvSmlOpticalModuleInfo> modules(room);
                      return qvSmlGetOpticalModuleInfo(id, modules.data(), &room);
                  }},
          Optical{"qvSmlGetOpticalModulePower", "smi*/qsfpctl", [](unsigned id, unsigned room) {
                      std::vector<QvSmlOpticalModulePower> modules(room);
                      return qvSmlGetOpticalModulePower(id, modules.data(), &room);
                  }}}) {
        r.Reads({optical.file}).Rooms(optical.api, Scope::Device, [optical](unsigned room) -> Call {
            // optical is copied into each call, so the loop's reference need not outlive it.
            return [optical, room](unsigned id, unsigned) { return optical.read(id, room); };
        });
    }
}

// The update family's queries (upgrades, dumps, force flash, resets and the
// toggle's setter are left out: they write to the device or the host).
void UpdateRows(Rows& r) {
    // Unlike the VF-count row after it, this one lists sriov_totalvfs in the second list.
    r.Reads({}, {"sriov_totalvfs"}).Add("qvSmlGetSriovState", Scope::Device, [](unsigned id, unsigned) {
        unsigned state = 0;
        return qvSmlGetSriovState(id, &state);
    });
    r.Reads({"sriov_totalvfs"}).Add("qvSmlGetSriovTotalVfNumber", Scope::Device, [](unsigned id, unsigned) {
        unsigned count = 0;
        return qvSmlGetSriovTotalVfNumber(id, &count);
    });
    // The toggle's only file goes in the first list.
    r.Reads({"smi*/update_flash_lock"}).Add("qvSmlGetVbiosUpdateToggle", Scope::Device, [](unsigned id, unsigned) {
        unsigned on = 0;
        return qvSmlGetVbiosUpdateToggle(id, &on);
    });
}

// The internal usage figures, the video and DMA engines and the clock work
// modes.
void UsageInternalEngineRows(Rows& r) {
    r.Reads({"smi*/showuse"}, {"smi*/showccxuse"}).Add("qvSmlGetCoreUsage", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetCoreUsage(id, Out<QvSmlCoreUsageForAll>().get());
    });
    r.Reads({"smi*/showuse"}, {"smi*/showccxuse"})
        .Add("qvSmlGetDieCoreUsage", Scope::Die, [](unsigned id, unsigned die) {
            return qvSmlGetDieCoreUsage(id, die, Out<QvSmlCoreUsageForAll>().get());
        });
    r.Reads({"smi*/showuse"}, {"smi*/showxcuse"}).Add("qvSmlGetDeviceUsage", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetDeviceUsage(id, Out<QvSmlUsage>().get());
    });
    r.Reads({"smi*/showuse"}, {"smi*/showxcuse"}).Add("qvSmlGetDieUsage", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieUsage(id, die, Out<QvSmlUsage>().get());
    });
    r.Reads({"smi*/usageswitch"}, {"smi*/apuseageswitch"})
        .Add("qvSmlGetUsageToggle", Scope::Device,
             [](unsigned id, unsigned) { return qvSmlGetUsageToggle(id, Out<QvSmlUsageToggle>().get()); });
    r.Reads({"smi*/usageswitch"}, {"smi*/apuseageswitch"})
        .Add("qvSmlGetDieUsageToggle", Scope::Die,
             [](unsigned id, unsigned die) { return qvSmlGetDieUsageToggle(id, die, Out<QvSmlUsageToggle>().get()); });
    r.Reads({"smi*/xpuusedebug"}).Add("qvSmlGetXpuUse", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetXpuUse(id, Out<QvSmlXpuUseForAll>().get());
    });
    r.Reads({"smi*/xpuusedebug"}).Add("qvSmlGetDieXpuUse", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieXpuUse(id, die, Out<QvSmlXpuUseForAll>().get());
    });
    r.Reads({"smi*/xpuusedebugmax"}).Add("qvSmlGetXpuUseMax", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetXpuUseMax(id, Out<QvSmlXpuUseMaxForAll>().get());
    });
    r.Reads({"smi*/xpuusedebugmax"}).Add("qvSmlGetDieXpuUseMax", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieXpuUseMax(id, die, Out<QvSmlXpuUseMaxForAll>().get());
    });
    r.Reads({"smi*/showethusage"}).Add("qvSmlGetEthUsage", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetEthUsage(id, Out<QvSmlEthUsage>().get());
    });
    r.Reads({"smi*/ethxpuusedebug"}).Add("qvSmlGetEthXpuUse", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetEthXpuUse(id, Out<QvSmlEthXpuUse>().get());
    });
    r.Reads({"smi*/ethxpuusedebugmax"}).Add("qvSmlGetEthXpuUseMax", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetEthXpuUseMax(id, Out<QvSmlEthXpuUse>().get());
    });
    r.Reads({}, {"smi*/showclocks"}).Add("qvSmlGetClockWorkMode", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetClockWorkMode(id, Out<QvSmlClockWorkModeAll>().get());
    });
    r.Reads({"smi*/showvpustatus"}).Add("qvSmlGetVpuStatus", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetVpuStatus(id, Out<QvSmlVpuStatus>().get());
    });
    r.Reads({"smi*/showvpustatus"}).Add("qvSmlGetCodecStatus", Scope::Device, [](unsigned id, unsigned) {
        return qvSmlGetCodecStatus(id, Out<QvSmlCodecStatus>().get());
    });
    r.Reads({"smi*/showvpustatus"}).Add("qvSmlGetDieCodecStatus", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieCodecStatus(id, die, Out<QvSmlCodecStatus>().get());
    });
    // The encoder's and the decoder's bandwidth, each of the device and of a die.
    struct Vpu {
        const char* api;
        const char* dieApi;
        const char* file;
        QvSmlReturn (*read)(unsigned, QvSmlVpuBandwidth*, unsigned*);
        QvSmlReturn (*dieRead)(unsigned, unsigned, QvSmlVpuBandwidth*, unsigned*);
    };
    // Two engines each make a device and a die Rooms, eight rows in all; both rows of an engine
    // list the same file.
    for (const Vpu& vpu : {Vpu{"qvSmlGetVpueBandwidth", "qvSmlGetDieVpueBandwidth", "smi*/showvpuebandwidth",
                               qvSmlGetVpueBandwidth, qvSmlGetDieVpueBandwidth},
                           Vpu{"qvSmlGetVpudBandwidth", "qvSmlGetDieVpudBandwidth", "smi*/showvpudbandwidth",
                               qvSmlGetVpudBandwidth, qvSmlGetDieVpudBandwidth}}) {
        // vpu is copied into the maker and from there into each call.
        r.Reads({vpu.file}).Rooms(vpu.api, Scope::Device, [vpu](unsigned room) -> Call {
            return [vpu, room](unsigned id, unsigned) {
                std::vector<QvSmlVpuBandwidth> entries(room);
                unsigned count = room;
                // The entries array and count start at room; the engine's device function decides
                // the result.
                return vpu.read(id, entries.data(), &count);
            };
        });
        r.Reads({vpu.file}).Rooms(vpu.dieApi, Scope::Die, [vpu](unsigned room) -> Call {
            return [vpu, room](unsigned id, unsigned die) {
                std::vector<QvSmlVpuBandwidth> entries(room);
                unsigned count = room;
                // The die function takes the die after the id, with the same array and count.
                return vpu.dieRead(id, die, entries.data(), &count);
            };
        });
    }
    r.Reads({"smi*/showdmabandwidth"}).Rooms("qvSmlGetDmaBandwidth", Scope::Device, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned) {
            // The engine arrays and counts start at room in both forms.
            std::vector<QvSmlDmaEngineBandwidth> engines(room);
            unsigned count = room;
            return qvSmlGetDmaBandwidth(id, engines.data(), &count);
        };
    });
    r.Reads({"smi*/showdmabandwidth"}).Rooms("qvSmlGetDieDmaBandwidth", Scope::Die, [](unsigned room) -> Call {
        return [room](unsigned id, unsigned die) {
            std::vector<QvSmlDmaEngineBandwidth> engines(room);
            unsigned count = room;
            return qvSmlGetDieDmaBandwidth(id, die, engines.data(), &count);
        };
    });
}


// The die forms of readings whose device form reads die 0 (the fuzz target
// reaches the second die's files through them).
void DieFormRows(Rows& r) {
    // The die temperature rows list both temperature files, where the device rows list one each.
    r.Reads({}, {"smi*/showtemp", "smi*/showtstemp"})
        .Each("qvSmlGetDieTemperatureInfo", Scope::Die, "sensor", QV_SML_TEMPERATURE_SENSOR_HBM, [](int s) -> Call {
            return [s](unsigned id, unsigned die) {
                int value = 0;
                return qvSmlGetDieTemperatureInfo(id, die, static_cast<QvSmlTemperatureSensors>(s), &value);
            };
        });
    r.Reads({}, {"smi*/ippowerstate"})
        .Each("qvSmlGetDiePowerStateInfo", Scope::Die, "ip", QV_SML_DPM_IP_DIDT, [](int ip) -> Call {
            return [ip](unsigned id, unsigned die) {
                int states[64];
                unsigned count = 64;
                // Fixed at 64 as in the device form, for each ip from 0 through
                // QV_SML_DPM_IP_DIDT.
                return qvSmlGetDiePowerStateInfo(id, die, static_cast<QvSmlDpmIp>(ip), states, &count);
            };
        });
    r.Reads({}, {"smi*/showclocks"})
        .Each("qvSmlGetDieClocks", Scope::Die, "ip", QV_SML_CLOCK_IP_XPU, [](int ip) -> Call {
            return [ip](unsigned id, unsigned die) {
                unsigned values[QV_SML_MAX_CLOCK_VALUES];
                unsigned count = QV_SML_MAX_CLOCK_VALUES;
                // count starts at QV_SML_MAX_CLOCK_VALUES for each ip, as in the device form.
                return qvSmlGetDieClocks(id, die, static_cast<QvSmlClockIp>(ip), values, &count);
            };
        });
    r.Reads({"smi*/showclocks"}).Add("qvSmlGetDieRealClocksFreq", Scope::Die, [](unsigned id, unsigned die) {
        return qvSmlGetDieRealClocksFreq(id, die, Out<QvSmlClocksFreqForAll>().get(),
                                         Out<QvSmlClockStatusForAll>().get());
    });
    r.Reads({}, {"smi*/showclkrange", "smi*/showvoltagerange"})
        .Each("qvSmlGetDieDpmIpClockInfo", Scope::Die, "ip", QV_SML_DPM_IP_DIDT, [](int ip) -> Call {
            return [ip](unsigned id, unsigned die) {
                unsigned values[QV_SML_MAX_DPM_LEVELS];
                unsigned count = QV_SML_MAX_DPM_LEVELS;
                // count is reset before the voltage call, as in the device form, since the first
                // call may change it.
                qvSmlGetDieDpmIpClockInfo(id, die, static_cast<QvSmlDpmIp>(ip), values, &count);
                count = QV_SML_MAX_DPM_LEVELS;
                return qvSmlGetDieDpmIpVddInfo(id, die, static_cast<QvSmlDpmIp>(ip), values, &count);
            };
        });
    r.Reads({}, {"smi*/deviceinfo", "smi*/showxcuse"})
        .Rooms("qvSmlGetDieXcoreApUsage", Scope::Die, [](unsigned room) -> Call {
            return [room](unsigned id, unsigned die) {
                std::vector<unsigned> usage(room);
                unsigned count = room, dpcCount = room;
                // Both counts start at room, with one usage array of room entries.
                return qvSmlGetDieXcoreApUsage(id, die, usage.data(), &count, &dpcCount);
            };
        });
    r.Reads({}, {"smi*/showvbios", "smi*/showdriverversion", "smi*/showfwinfo"})
        .Each("qvSmlGetDeviceDieVersion", Scope::Die, "unit", QV_SML_VERSION_UNIT_CCX3, [](int unit) -> Call {
            return [unit](unsigned id, unsigned die) {
                char text[QV_SML_VERSION_TEXT_SIZE];
                unsigned length = sizeof text;
                // length starts at sizeof text for every unit; this die form lists the version
                // files in another order than the device form.
                return qvSmlGetDeviceDieVersion(id, die, static_cast<QvSmlVersionUnit>(unit), text, &length);
            };
        });
}
}  // namespace

std::vector<std::string> QvReading::Files() const {
    // The first list comes first and the second follows; duplicates are kept and the result is a
    // copy.
    std::vector<std::string> files = reads;
    files.insert(files.end(), alsoReads.begin(), alsoReads.end());
    return files;
}

const std::vector<QvReading>& QvReadings() {
    // A function-local static, built on the first call with the thread-safe initialisation C++
    // gives such statics; later calls return the same vector. The group order here fixes the row
    // order.
    static const std::vector<QvReading> rows = [] {
        Rows r;
        SystemRows(r);
        IdentityRows(r);
        TopologyRows(r);
        TelemetryRows(r);
        DidtRows(r);
        ClockRows(r);
        DpmRows(r);
        UsagePcieVersionRows(r);
        UsageInternalEngineRows(r);
        SliceRows(r);
        ReliabilityRows(r);
        PowerControlRows(r);
        HbmRows(r);
        EepromFuseLogRows(r);
        LinkRows(r);
        UpdateRows(r);
        DieFormRows(r);
        // Take moves the rows into the static; the builder dies with the lambda.
        return r.Take();
    }();
    return rows;
}

std::vector<unsigned> QvReadingDeviceIds() {
    // Example: two devices, one PF device and limited ids {7} give {0, 1, 100, 7}; ids are
    // appended in that order and duplicates are kept.
    std::vector<unsigned> ids;
    for (int i = 0; i < qvSmlGetDeviceCount(); ++i) ids.push_back(static_cast<unsigned>(i));
    // PF devices get ids from 100 up, counted by qvSmlGetPfDeviceCount.
    for (int i = 0; i < qvSmlGetPfDeviceCount(); ++i) ids.push_back(100u + static_cast<unsigned>(i));
    // The record sits on the heap and comes zeroed from make_unique.
    auto limited = std::make_unique<QvSmlVirtualDeviceIds>();
    if (qvSmlGetAllLimitedDevices(limited.get()) == QV_SML_SUCCESS) {
        // Nothing is added when the query fails; the loop stops at count or at
        // QV_SML_MAX_VIRTUAL_DEVICES, whichever is less, so a negative count adds none.
        for (int i = 0; i < limited->count && i < QV_SML_MAX_VIRTUAL_DEVICES; ++i) ids.push_back(limited->ids[i]);
    }
    return ids;
}

}  // namespace qvtest
