#pragma once
// Makes the driver channel that discovery attaches to each device.

#include <memory>

#include "sml/core/driver_data_handler.h"

namespace qvsml {

class QvDriverDataHandlerFactory {
public:
    // A new Linux channel with empty paths; attaching it to a device fills them.
    virtual std::shared_ptr<IQvDriverDataHandler> CreateDriverDataHandler();
};

}  // namespace qvsml
