#pragma once
// Makes device objects for the registry: IQvDeviceFactory is the interface,
// QvDeviceFactory the one (stateless) implementation, made on the spot.

#include <memory>
#include <string>

#include "sml/core/device.h"

namespace qvsml {

class IQvDeviceFactory {
public:
    // A device for a PCI directory, initialised (subsystem ids and name read).
    virtual std::shared_ptr<QvDevice> CreateDevice(const std::string& directory, int vendorId, int deviceId) = 0;
    // A device from PCI ids only, not initialised.
    virtual std::shared_ptr<QvDevice> CreateDevice(int vendorId, int deviceId) = 0;

protected:
    ~IQvDeviceFactory() = default;
};

class QvDeviceFactory final : public IQvDeviceFactory {
public:
    std::shared_ptr<QvDevice> CreateDevice(const std::string& directory, int vendorId, int deviceId) override;
    std::shared_ptr<QvDevice> CreateDevice(int vendorId, int deviceId) override;
};

}  // namespace qvsml
