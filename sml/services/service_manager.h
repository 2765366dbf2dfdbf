#pragma once
// QvServiceManager: one instance of every feature service, built together by
// Initialize (each library initialisation) and handed out as shared pointers;
// a caller keeps its copy alive for its call, also across a re-initialisation.
//
// The services of one Initialize form one set (QvServiceSet) that is published
// in a single step, so a caller never sees a half-built registry. Before the
// first Initialize there is no set and every Get returns an empty pointer.
//
// Adding a service: one Build<QvX>("QvX") line at its place in Initialize's
// build order (service_manager.cpp lists the full order) and the include of its
// header there. Callers ask for it by type: Get<QvX>().

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvsml {

// The services of one initialisation, in build order. Immutable once published.
class QvServiceSet {
public:
    // The service of type Service, or empty when no such service is registered.
    template <typename Service>
    std::shared_ptr<Service> Get() const {
        for (const auto& entry : m_entries)
            if (entry.key == Key<Service>()) return std::static_pointer_cast<Service>(entry.service);
        return nullptr;
    }
    // The class names of the services, in build order.
    std::vector<std::string> Names() const;

    // Builds a fresh Service at the end of the set (Initialize's registration line).
    template <typename Service>
    void Build(const char* name) {
        m_entries.push_back({Key<Service>(), name, std::make_shared<Service>()});
    }

private:
    // One address per service type: a comparison of pointers finds a service.
    template <typename Service>
    static const void* Key() {
        static const char key = 0;
        return &key;
    }
    struct Entry {
        const void* key;
        const char* name;
        std::shared_ptr<void> service;
    };
    std::vector<Entry> m_entries;
};

class QvServiceManager {
public:
    static QvServiceManager* GetInstance();

    // Builds a fresh instance of every service, in the fixed build order, and
    // replaces the previous set. Installs the discovery parts first.
    virtual void Initialize();

    // Plugs what discovery takes from the services into the device registry (the
    // topology builder). Initialize does it; tests that drive the registry's
    // discovery directly call it after a reset.
    static void InstallDiscoveryParts();

    // The current set, empty before the first Initialize.
    std::shared_ptr<const QvServiceSet> GetServices() const;
    // The service of the current set, empty before the first Initialize.
    template <typename Service>
    std::shared_ptr<Service> Get() const {
        const auto services = GetServices();
        return services ? services->Get<Service>() : nullptr;
    }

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
    mutable std::mutex m_mutex;  // guards the published set pointer
    std::shared_ptr<const QvServiceSet> m_services;
};

}  // namespace qvsml
