#pragma once
// QvServiceManager: one instance of every feature service, built together by
// Initialize (each library initialisation) and handed out as shared pointers;
// a caller keeps its copy alive for its call, also across a re-initialisation.
//
// The services of one Initialize form one set that is published in a single
// step, so a getter never sees a half-built registry. Before the first
// Initialize every getter returns an empty pointer.
//
// Adding a service (each service's own change): include its header, add its
// member to QvServices, its getter below, and one Build(...) line at its place
// in Initialize's build order (service_manager.cpp lists the full order).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sml/core/register.h"
#include "sml/services/clock.h"
#include "sml/services/device_operation.h"
#include "sml/services/didt.h"
#include "sml/services/dpm.h"
#include "sml/services/pcie.h"
#include "sml/services/power.h"
#include "sml/services/slice_gpu.h"
#include "sml/services/temperature.h"
#include "sml/services/utilization.h"
#include "sml/services/version.h"

namespace qvsml {

// The services of one initialisation, in member order.
struct QvServices {
    std::shared_ptr<QvTemperature> temperature;
    std::shared_ptr<QvPower> power;
    std::shared_ptr<QvClock> clock;
    std::shared_ptr<QvVersion> version;
    std::shared_ptr<QvUtilization> utilization;
    std::shared_ptr<QvPcie> pcie;
    std::shared_ptr<QvDidt> didt;
    std::shared_ptr<QvDpm> dpm;
    std::shared_ptr<QvDeviceOperation> deviceOperation;
    std::shared_ptr<QvRegister> registerService;
    std::shared_ptr<QvSliceGpu> sliceGpu;
};

class QvServiceManager {
public:
    static QvServiceManager* GetInstance();

    // Builds a fresh instance of every service, in the fixed build order, and
    // replaces the previous set.
    virtual void Initialize();

    virtual std::shared_ptr<QvTemperature> GetQvTemperature() const;
    virtual std::shared_ptr<QvPower> GetQvPower() const;
    virtual std::shared_ptr<QvClock> GetQvClock() const;
    virtual std::shared_ptr<QvVersion> GetQvVersion() const;
    virtual std::shared_ptr<QvUtilization> GetQvUtilization() const;
    virtual std::shared_ptr<QvPcie> GetQvPcie() const;
    virtual std::shared_ptr<QvDidt> GetQvDidt() const;
    virtual std::shared_ptr<QvDpm> GetQvDpm() const;
    virtual std::shared_ptr<QvDeviceOperation> GetQvDeviceOperation() const;
    virtual std::shared_ptr<QvRegister> GetQvRegister() const;
    virtual std::shared_ptr<QvSliceGpu> GetQvSliceGpu() const;

    // The class names of the services built by the last Initialize, in build order.
    std::vector<std::string> GetBuildOrder() const;
    // Test seam: drops every service, as at process start.
    void ResetForTesting();

    QvServiceManager(const QvServiceManager&) = delete;
    QvServiceManager& operator=(const QvServiceManager&) = delete;

protected:
    QvServiceManager() = default;
    ~QvServiceManager() = default;

private:
    std::shared_ptr<const QvServices> Services() const;
    // The member of the current set, empty before the first Initialize.
    template <typename Service>
    std::shared_ptr<Service> Get(std::shared_ptr<Service> QvServices::*member) const;

    mutable std::mutex m_mutex;  // guards the published set pointer
    std::shared_ptr<const QvServices> m_services;
    std::vector<std::string> m_buildOrder;
};

}  // namespace qvsml
