#pragma once
// Makes the process list object that discovery keeps.

#include <cstdint>
#include <memory>
#include <string>

#include "sml/core/process_management.h"

namespace qvsml {

class QvProcessManagementFactory {
public:
    // A Linux process list over "<root>/proc" with the caller's procfs.
    virtual std::shared_ptr<IQvProcessManagement> CreateProcessManagement(uint64_t threshold, const std::string& root);
};

}  // namespace qvsml
