#pragma once
// QvDevice: the one implementation of IQvDevice. Discovery builds it with the
// directory constructor (through QvDeviceFactory), configures it from the
// driver's layout node and attaches a driver channel; afterwards it is read-only
// but for the VF bookkeeping and the render and card names set by the same run.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sml/core/device_interface.h"
#include "sml/core/driver_data_handler.h"
#include "sml/core/identity.h"

namespace qvsml {

// Selects the vendor behaviour of discovery and of the device name; the library
// never changes it.
extern bool g_qvVendorFlag;

class QvDevice : public IQvDevice {
public:
    // An empty device: PCI ids 0, no paths, die count 1.
    QvDevice();
    // Stores the PCI ids only; every path, the node root and the BDF stay empty.
    QvDevice(int vendorId, int deviceId);
    // The form discovery uses: directory is the PCI function's sysfs directory
    // (search path + "/" + BDF); the BDF is its last component.
    QvDevice(const std::string& directory, int vendorId, int deviceId);
    ~QvDevice() override = default;

    // The brand tables of the ISA version (sml/core/identity.h), under the names
    // the device model reads them by.
    static inline const auto& c_isaBrandMap = qvsml::c_isaBrandMap;
    static inline const auto& c_wSeriesIsaVersionMap = qvsml::c_wSeriesIsaVersionMap;

    const std::string& GetSmiPath(unsigned die) const override;
    const std::string& GetDeviceDir() const override { return m_deviceDir; }
    unsigned GetDriverGpuId(unsigned die) const override;
    unsigned GetBdfIdUint() const override;
    unsigned GetDeviceId() const override { return m_deviceId; }
    unsigned GetVendorId() const override { return m_vendorId; }
    bool IsVf() const override { return m_virtualizationMode == QV_SML_VIRTUALIZATION_VF; }
    bool IsPf() const override { return m_virtualizationMode == QV_SML_VIRTUALIZATION_PF; }
    QvSmlDeviceBrand GetDeviceBrand() const override { return m_brand; }
    QvSmlReturn GetDeviceInfo(QvSmlDeviceInfo* info) const override;
    uint64_t GetNumOfVirtualizedDevice() const override { return m_vfDevices.size(); }
    unsigned GetVfIndex(unsigned deviceId) const override;
    std::string GetNodePath() const override;
    const std::vector<unsigned>& GetDpcIds() const override { return m_dpcIds; }
    std::shared_ptr<QvDevice> GetPfAncestor() const override;
    bool IsQvpHarvest() const override;
    bool IsQvp110e() const override;
    bool IsQvr350() const override;
    bool IsQvr380() const override;
    bool IsQvMCM() const override { return m_dieCount > 1; }
    QvSmlReturn GetDeviceState(int* state) const override;
    unsigned GetDieCount() const override { return m_dieCount; }
    int GetDieId() const override { return m_dieId; }
    int GetIsaVersion() const override { return m_isaMajor; }
    bool IsQvp190() const override;
    bool IsQvr410() const override;
    bool IsQvr410u() const override;
    bool IsQvr410Series() const override;
    bool IsQvp160() const override;
    QvSmlReturn GetBoardType(unsigned* size, char* text) const override;

    QvSmlReturn FetchDriverData(unsigned die, selvo_smi_opcode opcode, std::string& text) const override;
    QvSmlReturn SetDriverData(unsigned die, selvo_smi_opcode opcode, const std::string& text) const override;
    QvSmlReturn SetRegisterData(unsigned die, uint64_t address, unsigned value) const override;
    QvSmlReturn GetRegisterData(unsigned die, uint64_t address, unsigned* value) const override;

    void GetSysInfo(QvSmlSysInfo* info) const override;
    void Initialize() override;
    unsigned GetVendorDeviceId() const override { return m_pciDeviceId; }

    void SetDeviceId(unsigned id) override { m_deviceId = id; }
    void SetDeviceGpuId(unsigned gpuId) override { m_gpuId = gpuId; }
    void SetDeviceNodeId(unsigned nodeId) override { m_nodeId = nodeId; }
    void SetDeviceRenderId(std::string render) override { m_renderName = std::move(render); }
    void SetDeviceCardId(std::string card) override { m_cardName = std::move(card); }
    void SetDeviceUuid(const std::string& uuid) override { m_uuid = uuid; }
    void SetDeviceDpcIds(const std::vector<unsigned>& ids) override { m_dpcIds = ids; }
    void SetDeviceNodePath(const std::string& nodeRoot) override { m_nodeRoot = nodeRoot; }
    void SetDeviceVirtualizationMode(QvSmlDeviceVirtualizationMode mode) override { m_virtualizationMode = mode; }
    void SetDieCount() override;
    void SetBdfId(const std::string& bdf) override { m_bdf = bdf; }
    QvSmlReturn SetDieId() override;

    const std::string& GetDeviceUuid() const override { return m_uuid; }
    QvSmlReturn GetVirtualDevices(QvSmlVirtualDeviceIds* ids) const override;
    QvSmlReturn GetApAvailableInfo(QvSmlXcoreAp* ap, unsigned die) const override;
    QvSmlReturn GetPciInfo(QvSmlExPciInfo* info) const override;
    std::string GetBdfId() const override { return m_bdf; }
    unsigned GetSubsystemDeviceId() const override { return m_subsystemDeviceId; }
    unsigned GetSubsystemVendorId() const override { return m_subsystemVendorId; }

    void AddVirtualizedDevice(unsigned deviceId, std::shared_ptr<QvDevice> device) override;
    void AddVfList(const std::string& bdf, const QvDeviceVfInfo& vf) override;
    const QvDeviceVfList& GetVfList() const override { return m_vfList; }

    const std::string& GetDeviceName() const override { return m_name; }
    void SetDeviceBrand(QvSmlDeviceBrand brand) override { m_brand = brand; }
    QvSmlReturn GetDeviceRealPath(char* path, unsigned* length) const override;
    QvSmlReturn GetDeviceUnavailableReason(QvSmlDeviceUnavailableReasonInfo* reason) const override;
    QvSmlReturn GetDieUnavailableReason(unsigned die, QvSmlDeviceUnavailableReasonInfo* reason) const override;
    void SetDriverDataHandler(std::shared_ptr<IQvDriverDataHandler> handler) override;
    void SetAttributeWithHandler() override;

    // Not part of the interface: the raw board type and ISA minor, for tests and
    // for services that already hold a QvDevice.
    unsigned GetBoardTypeValue() const { return m_boardType; }
    int GetIsaMinor() const { return m_isaMinor; }

private:

    unsigned m_vendorId = 0;
    unsigned m_pciDeviceId = 0;
    std::string m_deviceDir;
    std::string m_smiPath;
    std::string m_smi1Path;
    std::string m_bdf;
    std::string m_uuid;
    int m_domain = 0;
    int m_bus = 0;
    int m_device = 0;
    int m_function = 0;
    unsigned m_deviceId = 0;
    unsigned m_gpuId = 0;
    unsigned m_nodeId = 0;
    std::string m_renderName;
    std::string m_cardName;
    std::string m_name;
    QvSmlDeviceBrand m_brand = QV_SML_BRAND_UNKNOWN;
    QvSmlDeviceVirtualizationMode m_virtualizationMode = QV_SML_VIRTUALIZATION_NONE;
    unsigned m_boardType = 0;
    unsigned m_subsystemDeviceId = 0;
    unsigned m_subsystemVendorId = 0;
    std::string m_nodeRoot;
    int m_isaMajor = 0;
    int m_isaMinor = 0;
    QvDeviceVfList m_vfList;
    std::map<unsigned, std::shared_ptr<QvDevice>> m_vfDevices;
    std::vector<unsigned> m_dpcIds;
    unsigned m_dieCount = 1;
    int m_dieId = 0;
    std::shared_ptr<IQvDriverDataHandler> m_handler;
};

}  // namespace qvsml
