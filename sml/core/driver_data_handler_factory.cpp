/*
 * Builds the driver channel handed to devices: each call returns a new Linux channel under its own
 * shared owner.
 */
#include "sml/core/driver_data_handler_factory.h"

#include "sml/core/linux_driver_data_handler.h"

namespace qvsml {

std::shared_ptr<IQvDriverDataHandler> QvDriverDataHandlerFactory::CreateDriverDataHandler() {
    return std::make_shared<QvLinuxDriverDataHandler>();
}

}  // namespace qvsml
