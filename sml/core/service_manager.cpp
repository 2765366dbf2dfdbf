#include "sml/core/service_manager.h"

#include <utility>

namespace qvsml {

QvServiceManager* QvServiceManager::GetInstance() {
    static QvServiceManager instance;
    return &instance;
}

namespace {

// Builds one service into its slot of the new set and notes its name.
template <typename Service>
void Build(std::shared_ptr<Service>& slot, const char* name, std::vector<std::string>& order) {
    slot = std::make_shared<Service>();
    order.emplace_back(name);
}

}  // namespace

void QvServiceManager::Initialize() {
    auto services = std::make_shared<QvServices>();
    std::vector<std::string> order;
    // The fixed build order (each service inserts its line at its place):
    // Temperature, VoltageMonitor, Ras, Power, PowerInternal, Clock, Version,
    // Utilization, UtilizationInternal, Pcie, SelvoLink, Didt, Dpm, Log, Pptable,
    // Fuse, Eeprom, MemoryController, Hbm, Ecc, DeviceOperation, (VBIOS MMIO
    // checker, handed to) DeviceUpdate, DeviceForceFlash, DeviceReset, Register,
    // OpticalModule, Sdma, SliceGpu, Event, Fan, Eth, Cxl, Harvest, Vpu.
    Build(services->temperature, "QvTemperature", order);
    Build(services->power, "QvPower", order);
    Build(services->clock, "QvClock", order);
    Build(services->version, "QvVersion", order);
    Build(services->utilization, "QvUtilization", order);
    Build(services->pcie, "QvPcie", order);
    Build(services->didt, "QvDidt", order);
    Build(services->dpm, "QvDpm", order);
    Build(services->deviceOperation, "QvDeviceOperation", order);
    Build(services->registerService, "QvRegister", order);
    Build(services->sliceGpu, "QvSliceGpu", order);

    // Publish the whole set at once: a getter sees the old set or the new one.
    std::shared_ptr<const QvServices> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = std::exchange(m_services, std::move(services));
        m_buildOrder = std::move(order);
    }
}

std::shared_ptr<const QvServices> QvServiceManager::Services() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_services;
}

template <typename Service>
std::shared_ptr<Service> QvServiceManager::Get(std::shared_ptr<Service> QvServices::*member) const {
    const auto services = Services();
    return services ? services.get()->*member : nullptr;
}

std::shared_ptr<QvTemperature> QvServiceManager::GetQvTemperature() const { return Get(&QvServices::temperature); }

std::shared_ptr<QvPower> QvServiceManager::GetQvPower() const { return Get(&QvServices::power); }

std::shared_ptr<QvClock> QvServiceManager::GetQvClock() const { return Get(&QvServices::clock); }

std::shared_ptr<QvVersion> QvServiceManager::GetQvVersion() const { return Get(&QvServices::version); }

std::shared_ptr<QvUtilization> QvServiceManager::GetQvUtilization() const { return Get(&QvServices::utilization); }

std::shared_ptr<QvPcie> QvServiceManager::GetQvPcie() const { return Get(&QvServices::pcie); }

std::shared_ptr<QvDidt> QvServiceManager::GetQvDidt() const { return Get(&QvServices::didt); }

std::shared_ptr<QvDpm> QvServiceManager::GetQvDpm() const { return Get(&QvServices::dpm); }

std::shared_ptr<QvDeviceOperation> QvServiceManager::GetQvDeviceOperation() const {
    return Get(&QvServices::deviceOperation);
}

std::shared_ptr<QvRegister> QvServiceManager::GetQvRegister() const { return Get(&QvServices::registerService); }

std::shared_ptr<QvSliceGpu> QvServiceManager::GetQvSliceGpu() const { return Get(&QvServices::sliceGpu); }

std::vector<std::string> QvServiceManager::GetBuildOrder() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buildOrder;
}

void QvServiceManager::ResetForTesting() {
    std::shared_ptr<const QvServices> old;
    std::lock_guard<std::mutex> lock(m_mutex);
    old = std::exchange(m_services, nullptr);
    m_buildOrder.clear();
}

}  // namespace qvsml
