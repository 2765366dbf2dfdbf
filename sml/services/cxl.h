#pragma once
// QvCxl: the CXL memory component of R410-series boards, queried through its
// software mailbox (cxl_mailbox.h): device identity, sensors, DDR memory,
// link-training state, link mode and subsystem ids.
//
// Every query refuses a virtual function and a device outside the R410 series
// with 3, runs one mailbox exchange (DDR: up to three) and copies the run's
// status text into the caller's QvSmlCxlResult; the text starts as "Success"
// at every query. Queries of one device are serialised: the mailbox serves one
// request at a time and a run is a sequence of register accesses, so two
// threads never interleave on it. Queries of different devices run side by side.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvsml/cxl.h"
#include "qvsml/return.h"
#include "sml/core/device_interface.h"
#include "sml/services/cxl_mailbox.h"

namespace qvsml {

class QvCxl {
public:
    using RegistersFactory = std::function<std::unique_ptr<IQvCxlRegisters>(const IQvDevice&)>;

    // The device's register files and the mailbox's own waits.
    QvCxl();
    // Tests: another register access and shorter waits.
    QvCxl(RegistersFactory registers, QvCxlTiming timing);

    QvSmlReturn GetDeviceInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlDeviceInfo* info);
    QvSmlReturn GetSensorInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlSensorInfo* info);
    // Sub-commands 2, 1 and 0 in turn until one answers.
    QvSmlReturn GetDdrInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlDdrInfo* info);
    QvSmlReturn GetLtssmInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlLtssmInfo* info);
    QvSmlReturn GetStatusInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlStatusInfo* info);
    // The device information, then the status information; the first error.
    QvSmlReturn GetStatus(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlStatus* status);
    QvSmlReturn GetSsid(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlSsid* ssid);
    // Sends the low 16 bits of both ids; the record is only read.
    QvSmlReturn SetSsid(const IQvDevice& device, QvSmlCxlResult* result, const QvSmlCxlSsid* ssid);

    // "SW DOE operate status:" and the status's name; "Invalid doe sw status
    // code" from 12 on.
    static std::string GetCxlRespStatus(uint8_t status);

private:
    // One query: the request run through the mailbox into `response` (room
    // bytes), the status text into the result, and `fill` on success.
    template <typename Fill>
    QvSmlReturn Query(const IQvDevice& device, QvSmlCxlResult* result, std::vector<uint8_t> request, unsigned room,
                      Fill fill);
    QvSmlReturn DdrQuery(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlDdrInfo* info);
    // The lock of the device's mailbox.
    std::shared_ptr<std::mutex> MailboxLock(const IQvDevice& device);

    RegistersFactory m_registers;
    QvCxlTiming m_timing;
    std::mutex m_locksMutex;  // guards m_mailboxLocks
    std::map<std::string, std::shared_ptr<std::mutex>> m_mailboxLocks;  // by the device's directory
};

}  // namespace qvsml
