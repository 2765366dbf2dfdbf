/*
 * Builds shared QvDevice objects: the directory form constructs and then initialises each device,
 * while the ids-only form returns one uninitialised and without paths.
 */
#include "sml/core/device_factory.h"

namespace qvsml {

std::shared_ptr<QvDevice> QvDeviceFactory::CreateDevice(const std::string& directory, int vendorId, int deviceId) {
    auto device = std::make_shared<QvDevice>(directory, vendorId, deviceId);
    device->Initialize();
    return device;
}

std::shared_ptr<QvDevice> QvDeviceFactory::CreateDevice(int vendorId, int deviceId) {
    return std::make_shared<QvDevice>(vendorId, deviceId);
}

}  // namespace qvsml
