/*
 * Builds the process-wide registry of feature services and hands it out. Initialize first plugs a
 * topology builder and a board-serial reader into the system manager, then builds one fresh
 * instance of each service into a new set, in a fixed order, and swaps that set in under the
 * mutex. Readers copy the shared pointer under the same mutex. A set a caller already holds
 * therefore stays alive when Initialize or ResetForTesting replaces it. GetBuildOrder reads the
 * names back from whichever set is current.
 */
#include "sml/services/service_manager.h"

#include <utility>

#include "sml/core/system_manager.h"
#include "sml/services/clock.h"
#include "sml/services/cxl.h"
#include "sml/services/device_force_flash.h"
#include "sml/services/device_operation.h"
#include "sml/services/device_reset.h"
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
#include "sml/services/register.h"
#include "sml/services/sdma.h"
#include "sml/services/selvo_link.h"
#include "sml/services/slice_gpu.h"
#include "sml/services/temperature.h"
#include "sml/services/topology.h"
#include "sml/services/utilization.h"
#include "sml/services/utilization_internal.h"
#include "sml/services/version.h"
#include "sml/services/voltage_monitor.h"
#include "sml/services/vpu.h"

namespace qvsml {

// Copies each entry's name in the order the entries were built. An empty set gives an empty
// vector.
std::vector<std::string> QvServiceSet::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : m_entries) names.emplace_back(entry.name);
    return names;
}

// A function-local static is constructed on the first call, and the language makes that
// construction thread-safe. Every later call returns the same address.
QvServiceManager* QvServiceManager::GetInstance() {
    static QvServiceManager instance;
    return &instance;
}

namespace {

// Takes ownership of sysUtils for the new topology. It fills the topology table from the
// discovered GPU nodes and NICs, and only then generates the socket-to-device map from it.
std::shared_ptr<QvTopology> BuildTopology(std::unique_ptr<QvSysUtils> sysUtils, bool qvr410Series,
                                          const std::map<std::string, QvGpuNodeInfo>& nodes,
                                          const std::vector<QvNiNodeInfo>& nics) {
    auto topology = std::make_shared<QvTopology>(std::move(sysUtils), qvr410Series);
    topology->GenerateTopoTable(nodes, nics);
    topology->GenerateSocketDeviceMap();
    return topology;
}

// Board serials come from the EEPROM summary, through an EEPROM service of the
// board-id step's own.
QvSmlReturn ReadBoardSerial(IQvDevice& device, char* buffer, unsigned* length) {
    QvEeprom eeprom;
    // The result code and the length come straight from the EEPROM service's GetBoardSerial.
    return eeprom.GetBoardSerial(device, buffer, length);
}

}  // namespace

// Static and separate from Initialize, so tests that reset the registry can reinstall the two
// hooks without building any services.
void QvServiceManager::InstallDiscoveryParts() {
    QvSystemManager::GetInstance()->SetTopologyBuilder(BuildTopology);
    QvSystemManager::GetInstance()->SetBoardSerialReader(ReadBoardSerial);
}

void QvServiceManager::Initialize() {
    InstallDiscoveryParts();
    // The new set is built with no lock held, so service constructors never run under m_mutex.
    // Readers keep seeing the previous set until the exchange below.
    auto services = std::make_shared<QvServiceSet>();
    // The order of these lines is the build order GetBuildOrder reports.
    services->Build<QvTemperature>("QvTemperature");
    services->Build<QvVoltageMonitor>("QvVoltageMonitor");
    services->Build<QvRas>("QvRas");
    services->Build<QvPower>("QvPower");
    services->Build<QvPowerInternal>("QvPowerInternal");
    services->Build<QvClock>("QvClock");
    services->Build<QvVersion>("QvVersion");
    services->Build<QvUtilization>("QvUtilization");
    services->Build<QvUtilizationInternal>("QvUtilizationInternal");
    services->Build<QvPcie>("QvPcie");
    services->Build<QvSelvoLink>("QvSelvoLink");
    services->Build<QvDidt>("QvDidt");
    services->Build<QvDpm>("QvDpm");
    services->Build<QvLog>("QvLog");
    services->Build<QvPptable>("QvPptable");
    services->Build<QvFuse>("QvFuse");
    services->Build<QvEeprom>("QvEeprom");
    services->Build<QvMemoryController>("QvMemoryController");
    services->Build<QvHbm>("QvHbm");
    services->Build<QvEcc>("QvEcc");
    services->Build<QvDeviceOperation>("QvDeviceOperation");
    services->Build<QvDeviceUpdate>("QvDeviceUpdate");
    services->Build<QvDeviceForceFlash>("QvDeviceForceFlash");
    services->Build<QvDeviceReset>("QvDeviceReset");
    services->Build<QvRegister>("QvRegister");
    services->Build<QvOpticalModule>("QvOpticalModule");
    services->Build<QvSdma>("QvSdma");
    services->Build<QvSliceGpu>("QvSliceGpu");
    services->Build<QvEvent>("QvEvent");
    services->Build<QvFan>("QvFan");
    services->Build<QvEth>("QvEth");
    services->Build<QvCxl>("QvCxl");
    services->Build<QvHarvest>("QvHarvest");
    services->Build<QvVpu>("QvVpu");

    // Publish the whole set at once: a caller sees the old set or the new one.
    std::shared_ptr<const QvServiceSet> old;
    // old is declared before the lock guard, so it is destroyed after the lock is released. If it
    // held the last reference to the previous set, that set's services are destroyed outside the
    // mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    old = std::exchange(m_services, std::move(services));
}

// Returns a copy of the pointer taken under the lock. It is empty before the first Initialize and
// after ResetForTesting.
std::shared_ptr<const QvServiceSet> QvServiceManager::GetServices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_services;
}

// Takes a single snapshot, so every name comes from one set even if Initialize runs at the same
// time.
std::vector<std::string> QvServiceManager::GetBuildOrder() const {
    const auto services = GetServices();
    return services ? services->Names() : std::vector<std::string>{};
}

void QvServiceManager::ResetForTesting() {
    // Same ordering as in Initialize: the dropped set is released only after the mutex is
    // unlocked.
    std::shared_ptr<const QvServiceSet> old;
    std::lock_guard<std::mutex> lock(m_mutex);
    old = std::exchange(m_services, nullptr);
}

}  // namespace qvsml
