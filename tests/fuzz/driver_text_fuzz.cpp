// Driver texts through a fake driver channel: every reading of the built
// services over any text the driver might answer. The first byte of the input
// picks the device (chip generation, brand, slicing mode); the rest is the text
// of every interface file of both dies, answered by the fake channel per opcode,
// and of every file the services read by name (c_namedFiles). Each reading must
// return without a crash or a sanitizer report, with a known code, and never
// store more than the room the caller gave (buffers are sized exactly, so ASan
// sees a byte written past them).
//
// Adding a reading: a row in c_readings (one call per die for die readings);
// a file it reads by name and not through the channel goes into c_namedFiles.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sml/core/device.h"
#include "sml/core/driver_interface_manager.h"
#include "sml/services/clock.h"
#include "sml/services/device_operation.h"
#include "sml/services/device_update.h"
#include "sml/services/didt.h"
#include "sml/services/dpm.h"
#include "sml/services/ecc.h"
#include "sml/services/eeprom.h"
#include "sml/services/eth.h"
#include "sml/services/event.h"
#include "sml/services/fan.h"
#include "sml/services/fuse.h"
#include "sml/services/harvest.h"
#include "sml/services/hbm.h"
#include "sml/services/log.h"
#include "sml/services/memory_controller.h"
#include "sml/services/optical_module.h"
#include "sml/services/pcie.h"
#include "sml/services/power.h"
#include "sml/services/power_internal.h"
#include "sml/services/pptable.h"
#include "sml/services/ras.h"
#include "sml/services/request_file.h"
#include "sml/services/sdma.h"
#include "sml/services/selvo_link.h"
#include "sml/services/slice_gpu.h"
#include "sml/services/temperature.h"
#include "sml/services/utilization.h"
#include "sml/services/utilization_internal.h"
#include "sml/services/vbios_check_mmio.h"
#include "sml/services/version.h"
#include "sml/services/voltage_monitor.h"
#include "sml/services/vpu.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/fake_host.h"

namespace {

using qvsml::QvDevice;

constexpr const char* c_deviceDir = "/sys/bus/pci/devices/0000:03:00.0";

// Files read by name, relative to the device directory (the SMBIOS table is a
// host path of its own).
const char* const c_namedFiles[] = {
    "max_link_speed", "max_link_width",
    "smi/showtstemp", "smi1/showtstemp", "smi/dpminterval", "smi1/dpminterval", "smi/showpcidelay",
    "smi/showvbios", "smi1/showvbios",
    "sgpu/available_devcnt", "sgpu/available_sched_quota", "sgpu/available_vram_quota", "sgpu/total_vram_quota",
    "sgpu/sched_timeslice", "sgpu/sched_class",
    "sgpu/sgpu0/node_id", "sgpu/sgpu0/gpu_id", "sgpu/sgpu0/sched_quota", "sgpu/sgpu0/vram_quota",
    "sgpu/sgpu0/alias", "sgpu/sgpu0/annotations", "sgpu/sgpu0/online", "sgpu/sgpu0/minor",
    "sgpu/sgpu0/sched_priority",
    "smi/sgpu0/overrun", "smi/sgpu0/utilization", "smi/sgpu0/meminfo",
    "aer_dev_correctable", "aer_dev_fatal", "aer_dev_nonfatal",
    "smi/showboardpowerinfo", "smi/readdrm", "smi1/readdrm", "smi/showvc", "smi1/showvc",
    "smi/readsmbus", "smi1/readsmbus", "smi/readpmbus", "smi1/readpmbus",
    "smi/showethusage", "smi/ethxpuusedebug", "smi/ethxpuusedebugmax",
    "smi/showhbmratio", "smi/hbm_ac_timing", "smi1/hbm_ac_timing", "smi/showhbmtemp", "smi/hbm_ctrl",
    "smi/reade2prom", "smi1/reade2prom", "smi/showfuseinfo", "smi1/showfuseinfo", "smi/fusedump", "smi1/fusedump",
    "smi/logmodule", "smi1/logmodule", "smi/showharvest", "smi/showtopology", "smi1/showtopology",
    "smi/showethitbandwidth", "smi/qsfpinfo", "smi/qsfpctl", "sriov_totalvfs",
};

// Host files read by absolute path: the register dump and the memory map.
const char* const c_hostFiles[] = {"/sys/kernel/debug/qvcd/reg_dump", "/proc/iomem"};

// Request files (EEPROM window, fuse dump, HBM controller, register dump) answer
// with the fuzz text: the request line is not written over it.
class QvKeepTextRequestFiles : public qvsml::QvRequestFiles {
public:
    QvSmlReturn Write(const std::string&, const std::string&) override { return QV_SML_SUCCESS; }
};

struct Services {
    qvsml::QvTemperature temperature;
    qvsml::QvPower power;
    qvsml::QvDeviceOperation operation;
    qvsml::QvDidt didt;
    qvsml::QvClock clock;
    qvsml::QvDpm dpm;
    qvsml::QvPcie pcie;
    qvsml::QvUtilization utilization;
    qvsml::QvUtilizationInternal utilizationInternal;
    qvsml::QvVpu vpu;
    qvsml::QvSdma sdma;
    qvsml::QvVersion version;
    qvsml::QvSliceGpu slice;
    qvsml::QvEvent event;
    qvsml::QvRas ras;
    qvsml::QvEcc ecc;
    qvsml::QvPowerInternal powerInternal;
    qvsml::QvPptable pptable;
    qvsml::QvFan fan;
    qvsml::QvVoltageMonitor voltageMonitor;
    std::shared_ptr<qvsml::QvRequestFiles> requests = std::make_shared<QvKeepTextRequestFiles>();
    qvsml::QvHbm hbm{requests};
    qvsml::QvMemoryController memoryController;
    qvsml::QvEeprom eeprom{requests};
    qvsml::QvFuse fuse{requests};
    qvsml::QvLog log;
    qvsml::QvHarvest harvest;
    qvsml::QvSelvoLink link;
    qvsml::QvEth eth;
    qvsml::QvOpticalModule optical;
    qvsml::QvDeviceUpdate update;
    // The memory map of the host, for a GPU without a SR-IOV file (the one of
    // the fuzzed device answers before the map is read).
    qvsml::QvVbiosCheckMmio mmio{"/proc/iomem", {"0000:03:00.0"}};
};

// The devices the first byte picks from.
struct DeviceKind {
    unsigned deviceId;
    int isaMajor;
    int isaMinor;
    QvSmlDeviceBrand brand;
    QvSmlDeviceVirtualizationMode mode;
};
const DeviceKind c_kinds[] = {
    {0x4001, 10, 0, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},   // a 310
    {0x4020, 10, 88, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},  // a 380
    {0x4140, 15, 3, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_PF},     // a 410, virtualisation host
    {0x4160, 16, 7, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},   // a 410u
    {0x4001, 0, 0, QV_SML_BRAND_QVP, QV_SML_VIRTUALIZATION_NONE},    // brand 1
    {0x0A07, 0, 0, QV_SML_BRAND_QVP, QV_SML_VIRTUALIZATION_NONE},    // brand 1, a harvested P110E
    {0x4100, 15, 22, QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE},  // a P190
};

using Reading = std::function<QvSmlReturn(Services&, QvDevice&, unsigned die)>;
struct Row {
    const char* name;
    bool perDie;  // called for die 0 and die 1; else once for the device
    Reading read;
};

// A buffer of exactly `room` elements, so that ASan reports a store past it.
template <typename T>
std::vector<T> Room(unsigned room) {
    return std::vector<T>(room);
}

// Calls f(room) for a short and a generous room.
template <typename F>
QvSmlReturn EachRoom(F f) {
    QvSmlReturn last = QV_SML_SUCCESS;
    for (unsigned room : {1u, 64u}) last = f(room);
    return last;
}

const std::vector<Row>& Readings() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> r;
        // Temperature.
        r.push_back({"die temperature", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlTemperature t;
                         return s.temperature.GetDieTemperature(d, die, &t);
                     }});
        r.push_back({"temperature", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlTemperature t;
                         return s.temperature.GetTemperature(d, &t);
                     }});
        r.push_back({"die temperature of each sensor", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int sensor = 0; sensor <= QV_SML_TEMPERATURE_SENSOR_HBM; ++sensor) {
                             int value = 0;
                             last = s.temperature.GetDieTemperature(d, die, static_cast<QvSmlTemperatureSensors>(sensor),
                                                                    &value);
                         }
                         return last;
                     }});
        r.push_back({"temperature of a sensor", false, [](Services& s, QvDevice& d, unsigned) {
                         int value = 0;
                         return s.temperature.GetTemperature(d, QV_SML_TEMPERATURE_SENSOR_HBM, &value);
                     }});
        r.push_back({"die temperature sensors", true, [](Services& s, QvDevice& d, unsigned die) {
                         auto sensors = std::make_unique<QvSmlTemperatureSensorForAll>();
                         return s.temperature.GetDieTemperatureSensor(d, die, sensors.get());
                     }});
        r.push_back({"temperature sensors", false, [](Services& s, QvDevice& d, unsigned) {
                         auto sensors = std::make_unique<QvSmlTemperatureSensorForAll>();
                         return s.temperature.GetTemperatureSensor(d, sensors.get());
                     }});
        // Power.
        r.push_back({"die PMBus of each rail", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int rail = 0; rail <= QV_SML_PMBUS_UNIT_PCIE2; ++rail) {
                             QvSmlPmbusInfo info;
                             last = s.power.GetDiePmbusInfo(d, die, static_cast<QvSmlPmbusUnit>(rail), &info);
                         }
                         return last;
                     }});
        r.push_back({"board electric info", false, [](Services& s, QvDevice& d, unsigned) {
                         return EachRoom([&](unsigned room) {
                             auto ways = Room<QvSmlBoardWayElectricInfo>(room);
                             unsigned count = room;
                             return s.power.GetBoardElectricInfo(d, &count, ways.data());
                         });
                     }});
        r.push_back({"die power state of each IP", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int ip = 0; ip <= QV_SML_DPM_IP_DIDT; ++ip) {
                             last = EachRoom([&](unsigned room) {
                                 auto states = Room<int>(room);
                                 unsigned count = room;
                                 return s.power.GetDiePowerState(d, die, static_cast<QvSmlDpmIp>(ip), states.data(),
                                                                 &count);
                             });
                         }
                         return last;
                     }});
        r.push_back({"PCI power state", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlPciPowerState state;
                         return s.power.GetPciPowerState(d, &state);
                     }});
        r.push_back({"die power mode", true, [](Services& s, QvDevice& d, unsigned die) {
                         unsigned mode = 0;
                         return s.power.GetDiePowerMode(d, die, &mode);
                     }});
        r.push_back({"board power limit info", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlBoardPowerLimitInfo info;
                         return s.power.GetBoardPowerLimitInfo(d, &info);
                     }});
        r.push_back({"board power limit", false, [](Services& s, QvDevice& d, unsigned) {
                         unsigned limit = 0;
                         s.power.GetBoardPowerLimit_v2(d, &limit);
                         return s.power.GetBoardPowerLimit(d, &limit);
                     }});
        // Counters and CTF.
        r.push_back({"die CTF info", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int index : {0, 1, 7}) {
                             QvSmlCtfInfo info;
                             last = s.operation.GetDieCtfInfo(d, die, index, &info);
                         }
                         return last;
                     }});
        r.push_back({"die counter of each type", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int type = 0; type <= QV_SML_COUNTER_LP2; ++type) {
                             unsigned long value = 0;
                             last = s.operation.GetDieCounter(d, die, static_cast<QvSmlCounterType>(type), &value);
                         }
                         return last;
                     }});
        // DIDT.
        r.push_back({"die DIDT readings", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlDidt status;
                         QvSmlDdc ddc;
                         unsigned limit = 0;
                         QvSmlDidtExitConfig config;
                         QvSmlDidtCount count;
                         s.didt.GetDieDidtStatus(d, die, &status);
                         s.didt.GetDieDdcValue(d, die, &ddc);
                         s.didt.GetDieDidtLimit(d, die, &limit);
                         s.didt.GetDieDidtExitConfig(d, die, &config);
                         return s.didt.GetDieDidtCount(d, die, &count);
                     }});
        // Clocks.
        r.push_back({"die clocks of each IP", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int ip = 0; ip <= QV_SML_CLOCK_IP_XPU; ++ip) {
                             last = EachRoom([&](unsigned room) {
                                 auto values = Room<unsigned>(room);
                                 unsigned count = room;
                                 return s.clock.GetDieIpClocksFreq(d, die, static_cast<QvSmlClockIp>(ip), &count,
                                                                   values.data());
                             });
                         }
                         return last;
                     }});
        r.push_back({"die clocks", true, [](Services& s, QvDevice& d, unsigned die) {
                         auto clocks = std::make_unique<QvSmlClocksFreqForAll>();
                         auto status = std::make_unique<QvSmlClockStatusForAll>();
                         s.clock.GetDieRealClocksFreq(d, die, clocks.get(), status.get());
                         return s.clock.GetDieClocksFreq(d, die, clocks.get());
                     }});
        r.push_back({"clocks", false, [](Services& s, QvDevice& d, unsigned) {
                         auto clocks = std::make_unique<QvSmlClocksFreqForAll>();
                         auto status = std::make_unique<QvSmlClockStatusForAll>();
                         s.clock.GetRealClocksFreq(d, clocks.get(), status.get());
                         return s.clock.GetClocksFreq(d, clocks.get());
                     }});
        r.push_back({"die spread spectrum and throttle reasons", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlClockSsMode mode;
                         unsigned long long reasons = 0;
                         s.clock.GetDieClockSsMode(d, die, &mode);
                         return s.clock.GetDieCurrentClocksThrottleReason(d, die, &reasons);
                     }});
        // DPM.
        r.push_back({"die DPM tables", true, [](Services& s, QvDevice& d, unsigned die) {
                         auto tables = std::make_unique<QvSmlDpmForAll>();
                         s.dpm.GetDieDpmClockInfo(d, die, tables.get());
                         return s.dpm.GetDieDpmVddInfo(d, die, tables.get());
                     }});
        r.push_back({"die DPM of each IP", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int i = 0; i <= QV_SML_DPM_IP_DIDT; ++i) {
                             const auto ip = static_cast<QvSmlDpmIp>(i);
                             EachRoom([&](unsigned room) {
                                 auto values = Room<unsigned>(room);
                                 unsigned count = room;
                                 s.dpm.GetDieDpmIpClockInfo(d, die, ip, values.data(), &count);
                                 count = room;
                                 return s.dpm.GetDieDpmIpVddInfo(d, die, ip, values.data(), &count);
                             });
                             unsigned level = 0;
                             s.dpm.GetCurrentDieDpmIpPerfLevel(d, die, ip, &level);
                             last = s.dpm.GetDieDpmIpMaxPerfLevel(d, die, ip, &level);
                         }
                         return last;
                     }});
        r.push_back({"die DPM levels, interval, counters, parameters", true,
                     [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlDpmPerfLevel levels;
                         QvSmlQvrDpmPerfLevel maxLevels;
                         QvSmlDpmInterval interval;
                         auto counters = std::make_unique<QvSmlDpmCounterForAll>();
                         QvSmlDpmParam param;
                         s.dpm.GetDieDpmCurPerfLevel(d, die, &levels);
                         s.dpm.GetDieDpmMaxPerfLevel(d, die, &maxLevels);
                         s.dpm.GetDieAllDpmMaxPerfLevel(d, die, &levels);
                         s.dpm.GetDieDpmInterval(d, die, &interval);
                         s.dpm.GetDieDpmCounter(d, die, counters.get());
                         return s.dpm.GetDieDpmParam(d, die, &param);
                     }});
        r.push_back({"DPM table control", false, [](Services& s, QvDevice& d, unsigned) {
                         auto max = std::make_unique<QvSmlDpmMaxForAll>();
                         auto tables = std::make_unique<QvSmlDpmInfoForAll>();
                         s.dpm.GetDpmMaxLevel(d, max.get());
                         s.dpm.GetDpmBackup(d, tables.get());
                         s.dpm.GetDpmCurrent(d, tables.get());
                         return s.dpm.GetDpmHide(d, tables.get());
                     }});
        // PCIe.
        r.push_back({"PCIe link, bandwidth, delay, slot", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlPcieInfo info;
                         QvSmlPcieThroughput throughput;
                         QvSmlPcieBandwidth bandwidth;
                         uint32_t value = 0;
                         s.pcie.GetPcieInfo(d, &info);
                         s.pcie.GetPcieMaxLinkInfo(d, &info);
                         s.pcie.GetPcieThroughput(d, &throughput);
                         s.pcie.GetPcieBandwidth(d, &bandwidth);
                         s.pcie.GetPciDelay(d, &value);
                         return s.pcie.GetDeviceSlot(d, &value);
                     }});
        // Utilisation.
        r.push_back({"die memory, usage, AP usage", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlMemoryInfo memory;
                         s.utilization.GetDieMemoryInfo(d, die, &memory);
                         for (int ip = 0; ip <= QV_SML_USAGE_IP_XCORE; ++ip) {
                             int usage = 0;
                             s.utilization.GetDieUsage(d, die, static_cast<QvSmlUsageIp>(ip), &usage);
                         }
                         unsigned on = 0;
                         s.utilization.GetDieApUsageToggle(d, die, &on);
                         return EachRoom([&](unsigned room) {
                             auto usage = Room<unsigned>(room);
                             unsigned count = room;
                             unsigned dpcCount = room;
                             return s.utilization.GetDieXcoreApUsageInfo(d, die, usage.data(), &count, &dpcCount);
                         });
                     }});
        // Internal utilisation.
        r.push_back({"die core usage, usage summary, switches and XPU figures", true,
                     [](Services& s, QvDevice& d, unsigned die) {
                         auto& u = s.utilizationInternal;
                         u.GetDieCoreUsage(d, die, std::make_unique<QvSmlCoreUsageForAll>().get());
                         u.GetDieUsageInfo(d, die, std::make_unique<QvSmlUsage>().get());
                         u.GetDieUsageToggle(d, die, std::make_unique<QvSmlUsageToggle>().get());
                         u.GetDieXpuUseMax(d, die, std::make_unique<QvSmlXpuUseMaxForAll>().get());
                         return u.GetDieXpuUse(d, die, std::make_unique<QvSmlXpuUseForAll>().get());
                     }});
        r.push_back({"usage summary and Ethernet usage", false, [](Services& s, QvDevice& d, unsigned) {
                         auto& u = s.utilizationInternal;
                         u.GetUsageInfo(d, std::make_unique<QvSmlUsage>().get());
                         u.GetEthUsage(d, std::make_unique<QvSmlEthUsage>().get());
                         u.GetEthXpuUse(d, std::make_unique<QvSmlEthXpuUse>().get());
                         return u.GetEthXpuUseMax(d, std::make_unique<QvSmlEthXpuUse>().get());
                     }});
        // Clock setting: the VCO answer and the work modes drive the search.
        r.push_back({"die clock setting", true, [](Services& s, QvDevice& d, unsigned die) {
                         unsigned reached = 0, vco = 0;
                         s.clock.GetWorkModeAll(d, std::make_unique<QvSmlClockWorkModeAll>().get());
                         s.clock.SetDieClockIp(d, die, QV_SML_CLOCK_IP_CSC, 1234, &reached);
                         s.clock.SetDieClockIp(d, die, QV_SML_CLOCK_IP_SOC, 20000, &reached);
                         return s.clock.SetDieClockDid(d, die, QV_SML_CLOCK_IP_CSC, 0, 50, &reached, &vco);
                     }});
        // Video and DMA engines.
        r.push_back({"die video and DMA engines", true, [](Services& s, QvDevice& d, unsigned die) {
                         s.vpu.GetDieCodecStatus(d, die, std::make_unique<QvSmlCodecStatus>().get());
                         EachRoom([&](unsigned room) {
                             auto entries = Room<QvSmlVpuBandwidth>(room);
                             unsigned count = room;
                             s.vpu.GetDieVpueBandwidth(d, die, entries.data(), &count);
                             count = room;
                             return s.vpu.GetDieVpudBandwidth(d, die, entries.data(), &count);
                         });
                         return EachRoom([&](unsigned room) {
                             auto engines = Room<QvSmlDmaEngineBandwidth>(room);
                             unsigned count = room;
                             return s.sdma.GetDieDmaBandwidth(d, die, engines.data(), &count);
                         });
                     }});
        r.push_back({"VPU and codec status", false, [](Services& s, QvDevice& d, unsigned) {
                         s.vpu.GetVpuStatus(d, std::make_unique<QvSmlVpuStatus>().get());
                         return s.vpu.GetCodecStatus(d, std::make_unique<QvSmlCodecStatus>().get());
                     }});
        // Versions.
        r.push_back({"die versions", true, [](Services& s, QvDevice& d, unsigned die) {
                         auto version = std::make_unique<QvSmlVersion>();
                         s.version.GetDieVersion(d, die, version.get());
                         for (int unit = 0; unit <= QV_SML_VERSION_UNIT_CCX3; ++unit) {
                             EachRoom([&](unsigned room) {
                                 auto text = Room<char>(room);
                                 unsigned length = room;
                                 return s.version.GetDieUnitVersion(d, die, static_cast<QvSmlVersionUnit>(unit),
                                                                    text.data(), &length);
                             });
                         }
                         return EachRoom([&](unsigned room) {
                             auto text = Room<char>(room);
                             s.version.GetDiePptableVersion(d, die, text.data(), room);
                             unsigned length = room;
                             return s.version.GetBiosVersion(d.GetSmiPath(die), text.data(), &length);
                         });
                     }});
        // GPU slicing (slice 0).
        r.push_back({"slicing readings", false, [](Services& s, QvDevice& d, unsigned) {
                         uint32_t value = 0;
                         int32_t number = 0;
                         QvSmlSgpuInfo info;
                         QvSmlSgpuAvailableQuota quota;
                         QvSmlSgpuMemoryInfo memory;
                         QvSmlSchedClass schedClass;
                         s.slice.ShowSgpuToggle(d, &value);
                         s.slice.GetSgpuInfo(d, 0, &info);
                         s.slice.GetSgpuState(d, 0, &number);
                         s.slice.GetAvailableQuota(d, &quota);
                         s.slice.GetSgpuUtilization(d, 0, &number);
                         s.slice.GetSgpuMemory(d, 0, &memory);
                         s.slice.GetTimeslice(d, &value);
                         s.slice.GetSchedClass(d, &schedClass);
                         s.slice.GetSgpuGpuId(d, 0, &value);
                         return EachRoom([&](unsigned room) {
                             auto text = Room<char>(room);
                             uint32_t length = room;
                             s.slice.GetSgpuAlias(d, 0, text.data(), &length);
                             length = room;
                             s.slice.GetAnnotationsId(d, 0, text.data(), &length);
                             auto values = Room<int32_t>(room);
                             length = room;
                             return s.slice.GetSchedulingLatency(d, 0, values.data(), &length);
                         });
                     }});
        // PCI events, RAS and ECC.
        r.push_back({"MMIO state", false, [](Services& s, QvDevice& d, unsigned) {
                         unsigned state = 0;
                         QvSmlPciMMioInfo info{};
                         s.event.GetMmioState_v2(d, &info);
                         return s.event.GetMmioState(d, &state);
                     }});
        r.push_back({"PCI events of each type", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (int type = QV_SML_PCI_EVENT_AER_UE; type <= QV_SML_PCI_EVENT_MMIO_INV; ++type) {
                             last = EachRoom([&](unsigned room) {
                                 auto events = Room<QvSmlPciEventInfo>(room);
                                 unsigned count = room;
                                 return s.event.GetEventInfo(d, static_cast<QvSmlPciEventType>(type), events.data(),
                                                             &count);
                             });
                         }
                         return last;
                     }});
        r.push_back({"RAS counts and status", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlRasErrorData errors{};
                         QvSmlRasErrorData_v2 errors2{};
                         s.ras.GetDieRasErrorData(d, die, &errors);
                         s.ras.GetDieRasErrorData_v2(d, die, &errors2);
                         QvSmlRasStatusData status{};
                         return s.ras.GetDieRasStatusData(d, die, &status);
                     }});
        r.push_back({"RAS lists", true, [](Services& s, QvDevice& d, unsigned die) {
                         return EachRoom([&](unsigned room) {
                             auto errors = Room<QvSmlRasErrorData_v3>(room);
                             auto status = Room<QvSmlRasStatus_v3>(room);
                             unsigned count = room;
                             s.ras.GetDieRasErrorData_v3(d, die, errors.data(), &count);
                             count = room;
                             return s.ras.GetDieRasStatus_v3(d, die, status.data(), &count);
                         });
                     }});
        r.push_back({"ECC state, counts and scrub", true, [](Services& s, QvDevice& d, unsigned die) {
                         unsigned state = 0;
                         QvSmlEccErrorCount counts{};
                         s.ecc.GetDieEccState(d, die, &state);
                         s.ecc.GetDieTotalEccErrors(d, die, &counts);
                         return EachRoom([&](unsigned room) {
                             auto records = Room<QvSmlEccScrub>(room);
                             unsigned count = room;
                             return s.ecc.GetDieEccScrub(d, die, 0, records.data(), &count);
                         });
                     }});
        r.push_back({"AER counters", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlAer aer{};
                         return s.ecc.GetAer(d, &aer);
                     }});
        // Internal power, power-play table, fan, voltage monitor, raw bus reads.
        r.push_back({"die CGCG state", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlCgcgState state;
                         return s.powerInternal.GetDieCgcgPowerState(d, die, &state);
                     }});
        r.push_back({"die PMBus electric info", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlPmbusElectricInfo info;
                         return s.powerInternal.GetDiePmbusElectricInfo(d, die, &info);
                     }});
        r.push_back({"die IP power states", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlPowerState state;
                         return s.powerInternal.GetDiePowerState(d, die, &state);
                     }});
        r.push_back({"board electric info, both forms", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlBoardElectricInfo brandOne;
                         QvSmlBoardElectricInfo_C ways;
                         s.powerInternal.GetBoardElectricInfo(d, &brandOne);
                         return s.powerInternal.GetBoardElectricInfo(d, &ways);
                     }});
        r.push_back({"die PD, DRM and RAVS", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlPdOpt pd{1, 0};
                         unsigned value = 0;
                         QvSmlDrm drm;
                         QvSmlRavsOpt ravs{QV_SML_RAVS_IP_XCORE, 0};
                         QvSmlRavs reading;
                         s.powerInternal.GetDiePd(d, die, &pd, &value);
                         s.powerInternal.GetDieDrm(d, die, &drm);
                         return s.powerInternal.GetDieRavs(d, die, &ravs, &reading);
                     }});
        r.push_back({"die DPM features, usage toggles and voltage margins", true,
                     [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlDpmFeature feature;
                         QvSmlDpmByUsageToggle toggle;
                         QvSmlVoltageMarginInfo margin;
                         s.powerInternal.GetDieDpmFeature(d, die, &feature);
                         s.powerInternal.GetDieDpmByUsageToggle(d, die, &toggle);
                         return s.powerInternal.GetDieVoltageMarginInfo(d, die, &margin);
                     }});
        r.push_back({"persistent mode", false, [](Services& s, QvDevice& d, unsigned) {
                         unsigned mode = 0;
                         return s.powerInternal.GetPersistentMode(d, &mode);
                     }});
        r.push_back({"die power-play table", true, [](Services& s, QvDevice& d, unsigned die) {
                         auto table = std::make_unique<QvSmlPptableData>();
                         return s.pptable.DumpDiePptable(d, die, table.get());
                     }});
        r.push_back({"fan", false, [](Services& s, QvDevice& d, unsigned) {
                         unsigned rpm = 0, pwm = 0;
                         return s.fan.GetFanSpeedInfo(d, &rpm, &pwm);
                     }});
        r.push_back({"die voltage monitor", true, [](Services& s, QvDevice& d, unsigned die) {
                         return EachRoom([&](unsigned room) {
                             auto records = Room<QvSmlVmInfo>(room);
                             unsigned count = room;
                             return s.voltageMonitor.GetDieVmInfo(d, die, &count, records.data());
                         });
                     }});
        r.push_back({"die SMBus and PMBus reads", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlIicInfo smbus{"0x58", "0x8b", 2, 0, ""};
                         QvSmlIicInfo pmbus{"0x40", "0x21", 1, 3, ""};
                         s.operation.ReadDieSmbus(d, die, &smbus);
                         return s.operation.ReadDiePmbus(d, die, &pmbus);
                     }});
        // HBM and memory controllers.
        r.push_back({"die HBM bandwidth, training, AC timing, MC AC registers", true,
                     [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlHbmTrainStatus train{};
                         s.hbm.GetDieHbmBandWidth(d, die, std::make_unique<QvSmlHbmBandwidth>().get());
                         s.hbm.GetDieHbmTrainStatus(d, die, &train);
                         s.hbm.DumpDieHbmAcTiming(d, die, std::make_unique<QvSmlHbmAcTimingData>().get());
                         return s.memoryController.GetDieMcAcRegisterData(
                             d, die, std::make_unique<QvSmlMcAcRegisterData>().get());
                     }});
        r.push_back({"HBM ratio, temperature, controller", false, [](Services& s, QvDevice& d, unsigned) {
                         s.hbm.GetHbmMonitorRatio(d, std::make_unique<QvSmlHbmMonitorRatio>().get());
                         s.hbm.GetHbmTemp(d, std::make_unique<QvSmlHbmTemp>().get());
                         s.hbm.GetHbmCtrlInfo(d, std::make_unique<QvSmlHbmCtrlInfo>().get());
                         s.hbm.GetHbmCtrlEcsLog(d, std::make_unique<QvSmlHbmCtrlEcsLog>().get());
                         s.hbm.GetHbmCtrlSeflRepairStatus(d, std::make_unique<QvSmlSelfRepairStatus>().get());
                         return EachRoom([&](unsigned room) {
                             auto records = Room<QvSmlHbmCtrlRwCounterForMc>(QV_SML_HBM_RW_COUNTER_RECORDS);  // the count is not the room
                             unsigned count = room;
                             return s.hbm.GetHbmCtrlRwCounter(d, records.data(), &count);
                         });
                     }});
        // EEPROM, fuses, firmware log, harvest.
        r.push_back({"die EEPROM", true, [](Services& s, QvDevice& d, unsigned die) {
                         unsigned empty = 0, count1 = 0, count2 = 0;
                         auto records = Room<QvSmlEccInfo>(QV_SML_EEPROM_ECC_RECORDS);
                         s.eeprom.GetDieEepromInfo(d, die, std::make_unique<QvSmlEepromInfo>().get());
                         s.eeprom.GetDieRecordEventInfo(d, die, &empty, std::make_unique<QvSmlRecordEventInfo>().get());
                         s.eeprom.GetDieEccInfo(d, die, &count1, &count2, records.data());
                         return EachRoom([&](unsigned room) {
                             auto addresses = Room<unsigned>(room);
                             unsigned count = room;
                             return s.eeprom.GetDieBadPageAddress(d, die, &count, addresses.data());
                         });
                     }});
        r.push_back({"board serial", false, [](Services& s, QvDevice& d, unsigned) {
                         return EachRoom([&](unsigned room) {
                             auto text = Room<char>(room);
                             unsigned length = room;
                             return s.eeprom.GetBoardSerial(d, text.data(), &length);
                         });
                     }});
        r.push_back({"die fuses, coefficients, chip serial, config id", true,
                     [](Services& s, QvDevice& d, unsigned die) {
                         unsigned configId = 0;
                         s.fuse.GetDieFuseInfo(d, die, std::make_unique<QvSmlFuseInfo>().get());
                         s.fuse.DumpDieFuse(d, die, 0, 0, 63, 31, std::make_unique<QvSmlFuseData>().get());
                         s.fuse.GetDieCoef(d, die, std::make_unique<QvSmlAllCoef>().get());
                         s.fuse.GetDieXcoreConfigId(d, die, &configId);
                         return EachRoom([&](unsigned room) {
                             auto text = Room<char>(room);
                             unsigned length = room;
                             return s.fuse.GetDieChipSerial(d, die, text.data(), &length);
                         });
                     }});
        r.push_back({"die firmware log levels and modules", true, [](Services& s, QvDevice& d, unsigned die) {
                         s.log.GetDieFwLoglevel(d, die, std::make_unique<QvSmlFwLoglevel>().get());
                         s.log.GetDieFwLoglevel_v2(d, die, std::make_unique<QvSmlFwLoglevel_v2>().get());
                         for (int ip = 0; ip <= QV_SML_FW_IP_ALL; ++ip) {
                             QvSmlLoglevel level;
                             s.log.GetDieFwIpLoglevel(d, die, static_cast<QvSmlFwIpName>(ip), &level);
                         }
                         return s.log.GetDieLogModuleState(d, die, std::make_unique<QvSmlLogModuleState>().get());
                     }});
        r.push_back({"harvest", false, [](Services& s, QvDevice& d, unsigned) {
                         return s.harvest.GetHarvestInfo(&d, std::make_unique<QvSmlHarvestInfo>().get());
                     }});
        // Interconnect links, Ethernet, optical modules.
        r.push_back({"die link counters of each type", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlReturn last = QV_SML_SUCCESS;
                         for (auto type : {QV_SML_SELVO_LINK_TYPE_I, QV_SML_SELVO_LINK_TYPE_T}) {
                             last = EachRoom([&](unsigned room) {
                                 auto bandwidth = Room<QvSmlSelvoLinkBandwidth>(room);
                                 auto traffic = Room<QvSmlSelvoLinkTrafficStat>(room);
                                 unsigned count = room;
                                 s.link.GetDieSelvoLinkBandwidth(d, die, type, &count, bandwidth.data());
                                 count = room;
                                 return s.link.GetDieSelvoLinkTrafficStat(d, die, type, &count, traffic.data());
                             });
                         }
                         return last;
                     }});
        r.push_back({"die link AER, info, state, topology", true, [](Services& s, QvDevice& d, unsigned die) {
                         QvSmlSelvoLinkTopo topo{};
                         s.link.GetDieSelvoLinkTopo(d, die, &topo);
                         return EachRoom([&](unsigned room) {
                             auto aer = Room<QvSmlSelvoLinkAer>(room);
                             auto info = Room<QvSmlSingleQvlkInfo>(room);
                             auto states = Room<QvSmlQvlkPortState>(room);
                             auto text = Room<char>(room);
                             QvSmlSelvoLinkState state{};
                             unsigned count = room;
                             s.link.GetDieSelvoLinkAer(d, die, &count, aer.data());
                             count = room;
                             s.link.GetDieSelvoLinkInfo(d, die, info.data(), &count);
                             count = room;
                             s.link.GetDieSelvoLinkPortState(d, die, states.data(), &count);
                             count = room;
                             return s.link.GetDieSelvoLinkState(d, die, &state, text.data(), &count);
                         });
                     }});
        r.push_back({"device links", false, [](Services& s, QvDevice& d, unsigned) {
                         s.link.GetSelvoLinkInfo(d, std::make_unique<QvSmlSelvoLinkInfo>().get());
                         return EachRoom([&](unsigned room) {
                             auto bandwidth = Room<QvSmlSelvoLinkBandwidth>(room);
                             auto aer = Room<QvSmlSelvoLinkAer>(room);
                             auto info = Room<QvSmlSingleQvlkInfo>(room);
                             unsigned count = room;
                             s.link.GetSelvoLinkBandwidth(d, QV_SML_SELVO_LINK_TYPE_I, &count, bandwidth.data());
                             count = room;
                             s.link.GetSelvoLinkAer(d, &count, aer.data());
                             count = room;
                             return s.link.GetQvlkInfo(d, &count, info.data());
                         });
                     }});
        r.push_back({"Ethernet readings", false, [](Services& s, QvDevice& d, unsigned) {
                         QvSmlEthTrainConfig config{};
                         s.eth.ShowEthTrainConfig(d, &config);
                         s.eth.GetEthBandwidth(d, std::make_unique<QvSmlEthBandwidth>().get());
                         s.eth.GetEthThroughput(d, std::make_unique<QvSmlEthThroughput>().get());
                         return EachRoom([&](unsigned room) {
                             auto entries = Room<QvSmlEthSerdesSnrInfo>(room * room);
                             unsigned first = room, second = room;
                             return s.eth.GetEthSerdesSnrInfo(d, entries.data(), &first, &second);
                         });
                     }});
        r.push_back({"optical modules", false, [](Services& s, QvDevice& d, unsigned) {
                         return EachRoom([&](unsigned room) {
                             auto status = Room<QvSmlOpticalModuleStatus>(room);
                             auto info = Room<QvSmlOpticalModuleInfo>(room);
                             auto power = Room<QvSmlOpticalModulePower>(room);
                             unsigned count = room;
                             s.optical.GetOpticalModuleStatus(d, status.data(), &count);
                             count = room;
                             s.optical.GetOpticalModuleInfo(d, info.data(), &count);
                             count = room;
                             return s.optical.GetOpticalModulePower(d, power.data(), &count);
                         });
                     }});
        // Update queries.
        r.push_back({"die VBIOS update toggle", true, [](Services& s, QvDevice& d, unsigned die) {
                         unsigned on = 0;
                         return s.update.GetDieVbiosUpdateToggle(d, die, &on);
                     }});
        r.push_back({"SR-IOV and memory map", false, [](Services& s, QvDevice& d, unsigned) {
                         unsigned value = 0;
                         s.update.GetSriovState(d, &value);
                         s.update.GetSriovMaxVfNum(d, &value);
                         QvSmlDeviceInfo other{};
                         std::snprintf(other.bdfId, sizeof other.bdfId, "%s", "0000:04:00.0");
                         return s.mmio.CheckMmio(other);
                     }});
        return r;
    }();
    return rows;
}

// The fake host and the devices, made once per process.
struct World {
    qvtest::QvFakeHost host;
    std::shared_ptr<qvtest::QvFakeDriverDataHandler> driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
    std::vector<std::shared_ptr<QvDevice>> devices;
    Services services;

    World() {
        const std::string dir = c_deviceDir;
        host.Dir(dir + "/smi").Dir(dir + "/smi1");
        host.File(dir + "/model", "sgpu\n");  // slicing on, so the slicing readings go past their mode check
        for (const DeviceKind& kind : c_kinds) {
            auto device = std::make_shared<QvDevice>(dir, 0x9999, static_cast<int>(kind.deviceId));
            device->SetDieCount();
            device->SetDeviceVirtualizationMode(kind.mode);
            driver->files.clear();
            if (kind.isaMajor > 0)
                driver->SetFile(0, qvsml::SELVO_SMI_SHOWISAVERSION,
                                "isa_major: " + std::to_string(kind.isaMajor) +
                                    "\nisa_minor: " + std::to_string(kind.isaMinor) + "\n");
            device->SetDriverDataHandler(driver);
            device->SetAttributeWithHandler();
            device->SetDeviceBrand(kind.brand);
            devices.push_back(device);
        }
    }

    void SetText(const std::string& text) {
        for (int op = 0; op < qvsml::SELVO_SMI_OPCODE_COUNT; ++op) {
            const auto opcode = static_cast<qvsml::selvo_smi_opcode>(op);
            if (qvsml::QvDriverInterfaceManager::GetDriverInterface(opcode).empty()) continue;
            driver->SetFile(0, opcode, text);
            driver->SetFile(1, opcode, text);
        }
        for (const char* file : c_namedFiles) host.File(std::string(c_deviceDir) + "/" + file, text);
        host.File(qvsml::c_dmiFile, text);
        for (const char* file : c_hostFiles) host.File(file, text);
    }
};

bool KnownCode(QvSmlReturn ret) { return ret >= QV_SML_SUCCESS && ret <= QV_SML_LOAD_LIBRARY_FAILED; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size == 0) return 0;
    QvDevice& device = *world.devices[data[0] % world.devices.size()];
    world.SetText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    for (const Row& row : Readings()) {
        for (unsigned die = 0; die < (row.perDie ? 2u : 1u); ++die) {
            const QvSmlReturn ret = row.read(world.services, device, die);
            if (KnownCode(ret)) continue;
            std::fprintf(stderr, "%s (die %u) returned %d\n", row.name, die, static_cast<int>(ret));
            std::abort();
        }
    }
    return 0;
}
