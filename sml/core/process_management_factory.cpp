/*
 * Builds the Linux process list and hands it out through the interface pointer that discovery
 * keeps.
 */
#include "sml/core/process_management_factory.h"

#include "sml/core/linux_process_management.h"

namespace qvsml {

std::shared_ptr<IQvProcessManagement> QvProcessManagementFactory::CreateProcessManagement(uint64_t threshold,
                                                                                           const std::string& root) {
    // The constructor takes root first and threshold second, the reverse of this method's
    // parameters.
    return std::make_shared<QvLinuxProcessManagement>(root, threshold);
}

}  // namespace qvsml
