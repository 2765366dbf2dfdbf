#pragma once
// The device interface every feature service works on: one discovered PCI
// function of a GPU board. QvDevice is its one implementation; tests may mock it.
//
// Driver data goes through the device's driver channel (IQvDriverDataHandler):
// FetchDriverData / SetDriverData with a die index and an opcode, register reads
// and writes through debugfs. A device must have a channel attached before any
// driver-data, register, state or unavailable-reason operation.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvsml.h"
#include "qvsml/return.h"
#include "sml/core/driver_interface_manager.h"

namespace qvsml {

class IQvDriverDataHandler;
class QvDevice;

// One VF of a PF, as the driver's "gpuvf" list gives it.
struct QvDeviceVfInfo {
    int vfIndex = -1;  // -1 when the list gave none
    int state = 0;     // 0 not given, 1 listed but not active, 2 active
    std::string bdf;
};

// A PF's VFs by BDF text.
using QvDeviceVfList = std::unordered_map<std::string, QvDeviceVfInfo>;

class IQvDevice {
public:
    virtual ~IQvDevice() = default;

    // Die 0: the "<device dir>/smi/" interface directory; any other die: "/smi1/".
    virtual const std::string& GetSmiPath(unsigned die) const = 0;
    // The sysfs directory of the PCI function (host path).
    virtual const std::string& GetDeviceDir() const = 0;
    // The driver's GPU id of a die: the layout node's GPU id for die 0, that id
    // OR 0x1FFFF for any other die.
    virtual unsigned GetDriverGpuId(unsigned die) const = 0;
    // (domain << 16) | (bus << 8) | (device << 3) | function.
    virtual unsigned GetBdfIdUint() const = 0;
    // The registry's device id (0, 1, ... or 100, 101, ...).
    virtual unsigned GetDeviceId() const = 0;
    virtual unsigned GetVendorId() const = 0;
    // SR-IOV virtual function (virtualization mode 2).
    virtual bool IsVf() const = 0;
    // Physical function carrying virtual functions (virtualization mode 1).
    virtual bool IsPf() const = 0;
    virtual QvSmlDeviceBrand GetDeviceBrand() const = 0;
    // 2 when the device has no PCI address text; else fills the record, 0.
    virtual QvSmlReturn GetDeviceInfo(QvSmlDeviceInfo* info) const = 0;
    // Number of the registered VF devices of this PF.
    virtual uint64_t GetNumOfVirtualizedDevice() const = 0;
    // The VF index of a device id in this PF's VF list, 0xFFFFFFFF when none.
    virtual unsigned GetVfIndex(unsigned deviceId) const = 0;
    // Layout-node root followed by the node id, no trailing slash.
    virtual std::string GetNodePath() const = 0;
    virtual const std::vector<unsigned>& GetDpcIds() const = 0;
    // The registered PF whose VF list holds this device's BDF, or null.
    virtual std::shared_ptr<QvDevice> GetPfAncestor() const = 0;
    virtual bool IsQvpHarvest() const = 0;
    virtual bool IsQvp110e() const = 0;
    virtual bool IsQvr350() const = 0;
    virtual bool IsQvr380() const = 0;
    // More than one die.
    virtual bool IsQvMCM() const = 0;
    // PF with VFs: state 1 and 0; else the layout node's "active" value.
    virtual QvSmlReturn GetDeviceState(int* state) const = 0;
    // 2 when the device has the second die's interface directory, else 1.
    virtual unsigned GetDieCount() const = 0;
    virtual int GetDieId() const = 0;
    // ISA major version; -1 when the driver did not report it.
    virtual int GetIsaVersion() const = 0;
    virtual bool IsQvp190() const = 0;
    virtual bool IsQvr410() const = 0;
    virtual bool IsQvr410u() const = 0;
    virtual bool IsQvr410Series() const = 0;
    virtual bool IsQvp160() const = 0;
    // Board type as "0x" hex text; 10 and the needed size when *size is too small.
    virtual QvSmlReturn GetBoardType(unsigned* size, char* text) const = 0;

    // Driver channel forwarders (arguments and results unchanged).
    virtual QvSmlReturn FetchDriverData(unsigned die, selvo_smi_opcode opcode, std::string& text) const = 0;
    virtual QvSmlReturn SetDriverData(unsigned die, selvo_smi_opcode opcode, const std::string& text) const = 0;
    virtual QvSmlReturn SetRegisterData(unsigned die, uint64_t address, unsigned value) const = 0;
    // One register through debugfs: the value of the answer's first "val " line.
    virtual QvSmlReturn GetRegisterData(unsigned die, uint64_t address, unsigned* value) const = 0;

    virtual void GetSysInfo(QvSmlSysInfo* info) const = 0;
    // Reads subsystem ids and the model name (discovery calls it once).
    virtual void Initialize() = 0;
    virtual unsigned GetVendorDeviceId() const = 0;

    // Configuration by discovery.
    virtual void SetDeviceId(unsigned id) = 0;
    virtual void SetDeviceGpuId(unsigned gpuId) = 0;
    virtual void SetDeviceNodeId(unsigned nodeId) = 0;
    virtual void SetDeviceRenderId(std::string render) = 0;
    virtual void SetDeviceCardId(std::string card) = 0;
    virtual void SetDeviceUuid(const std::string& uuid) = 0;
    virtual void SetDeviceDpcIds(const std::vector<unsigned>& ids) = 0;
    virtual void SetDeviceNodePath(const std::string& nodeRoot) = 0;
    virtual void SetDeviceVirtualizationMode(QvSmlDeviceVirtualizationMode mode) = 0;
    virtual void SetDieCount() = 0;
    virtual void SetBdfId(const std::string& bdf) = 0;
    // Reads the die id from the die-0 "showtopology" file; 3 for a VF, 4 on failure.
    virtual QvSmlReturn SetDieId() = 0;

    virtual const std::string& GetDeviceUuid() const = 0;
    // The ids of the registered VF devices, ascending, at most 128.
    virtual QvSmlReturn GetVirtualDevices(QvSmlVirtualDeviceIds* ids) const = 0;
    // Compute-unit availability of a die from the layout node's properties.
    virtual QvSmlReturn GetApAvailableInfo(QvSmlXcoreAp* ap, unsigned die) const = 0;
    virtual QvSmlReturn GetPciInfo(QvSmlExPciInfo* info) const = 0;
    // A copy of the PCI address text DDDD:BB:dd.f.
    virtual std::string GetBdfId() const = 0;
    virtual unsigned GetSubsystemDeviceId() const = 0;
    virtual unsigned GetSubsystemVendorId() const = 0;

    // VF bookkeeping of a PF (discovery).
    virtual void AddVirtualizedDevice(unsigned deviceId, std::shared_ptr<QvDevice> device) = 0;
    virtual void AddVfList(const std::string& bdf, const QvDeviceVfInfo& vf) = 0;
    virtual const QvDeviceVfList& GetVfList() const = 0;

    virtual const std::string& GetDeviceName() const = 0;
    virtual void SetDeviceBrand(QvSmlDeviceBrand brand) = 0;
    // Canonical path of the device directory; 10 with the needed length when the
    // caller's room is too small, 4 when it cannot be resolved.
    virtual QvSmlReturn GetDeviceRealPath(char* path, unsigned* length) const = 0;
    virtual QvSmlReturn GetDeviceUnavailableReason(QvSmlDeviceUnavailableReasonInfo* reason) const = 0;
    virtual QvSmlReturn GetDieUnavailableReason(unsigned die, QvSmlDeviceUnavailableReasonInfo* reason) const = 0;
    // Attaches the driver channel and hands it the device's paths. Tests use it
    // to inject a fake channel.
    virtual void SetDriverDataHandler(std::shared_ptr<IQvDriverDataHandler> handler) = 0;
    // Board type, ISA version and brand, read through the attached channel.
    virtual void SetAttributeWithHandler() = 0;
};

}  // namespace qvsml
