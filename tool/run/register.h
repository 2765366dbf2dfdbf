#pragma once
// The device register checker: the device list of -L, the link and boot check
// of one device (--check BDF) through the indirect register window of its BAR5
// region, and the PCIe controller event counters that a run snapshots at its
// start and end.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tool/records/device_list.h"
#include "tool/records/register_check.h"

namespace qvdiag {

class QvDiagRegister {
public:
    // bdf: the device of --check; empty for the list and the event counters.
    explicit QvDiagRegister(const std::string& bdf);
    virtual ~QvDiagRegister() = default;

    // --check: the readings and the error lines on the way; a check that
    // cannot start (not root, unlisted device, no BAR5) has only its error.
    // The view prints it (QvDiagOutput::PrintRegisterCheck).
    QvDiagRegisterCheck Check();
    // -L: initialises the library itself; needs no root rights. The view
    // prints the list (QvDiagOutput::PrintDeviceList).
    QvDiagDeviceList List();
    // One reading per controller (0 PCIe, 1..7 interconnect ports), counter row
    // and lane; always 8 x the lanes of all rows. The library must be initialised.
    std::vector<unsigned> GetEventsRegValue(int id);

    // The selector register of an event-counter controller, 0 when the device
    // has no such controller.
    uint64_t GetControlReg(int id, unsigned index);
    // 4 x the number of hexadecimal digits of v (0 for 0).
    static unsigned GetOffset(unsigned v);
    // The BAR5 base from `lspci -s BDF -v` output: the third field of the
    // first line of a 1 MiB region that reads as a hexadecimal number.
    static std::optional<uint64_t> ParseBar5Addr(const std::string& lspciOutput);

private:
    // True to stop (not root, device not listed).
    bool Init();
    // False when some listed device has exactly the given address.
    bool CheckBdfId() const;
    void ConstructIdSet();
    void ConstructLimitedIdSet();
    void GetAllDevices();
    // The devices the library answers for, full devices first.
    std::vector<QvDiagListedDevice> ListAllDevices();
    bool CheckIsMiniDriver(unsigned id);
    bool CheckIsQvr410(int id);
    void DetectDevmemBackend();
    bool GetBar5Addr();

    // One register of the host's physical memory. A failure is said in an
    // error line and marks the check failed.
    std::optional<uint32_t> ReadRegister(uint64_t address);
    bool WriteRegister(uint64_t address, uint64_t value);
    std::optional<uint32_t> ReadAddress(uint64_t address);
    bool WriteAddress(uint64_t address, uint64_t value);
    // Selects a window address; the data register then reads consecutive words.
    bool SelectWindow(uint64_t windowAddress);
    std::optional<uint32_t> ReadWindow(uint64_t windowAddress);

    std::string ReadSmp0State();
    QvDiagLinkState ReadLinkState(uint64_t windowAddress);
    std::vector<QvDiagSelvoLink> ReadSelvoLinks();
    void ReadVbios(QvDiagRegisterCheck& check);

    std::ostringstream m_err;  // the error lines of --check
    bool m_busybox = false;  // registers through "busybox devmem", else /dev/mem
    std::set<int> m_deviceIds;
    std::set<int> m_limitedDeviceIds;
    std::map<int, QvSmlDeviceInfo> m_deviceMap;
    std::string m_bdf;
    uint64_t m_bar5 = 0;
    bool m_failed = false;
};

}  // namespace qvdiag
