#pragma once
// The result model that every module shares: per device id, per result kind, one
// result of a level with a message and the counter behind it.

#include <cstdint>
#include <map>
#include <string>

namespace qvdiag {

enum QvDiagFwExceptionLevel : int {
    QV_DIAG_FW_LEVEL_INFO = 0,
    QV_DIAG_FW_LEVEL_CAUTION = 1,
    QV_DIAG_FW_LEVEL_WARNING = 2,
    QV_DIAG_FW_LEVEL_CRITICAL = 3,
};

enum QvDiagFwExceptionType : int {
    QV_DIAG_FW_POWER_API_FAILURE = 0,
    QV_DIAG_FW_POWER_OVER_LIMIT = 1,
    QV_DIAG_FW_POWER_BRAKE = 2,
    QV_DIAG_FW_POWER_STATE = 3,
    QV_DIAG_FW_DIDT = 4,
    QV_DIAG_FW_PCC = 5,
    QV_DIAG_FW_TEMPERATURE_API_FAILURE = 6,
    QV_DIAG_FW_CHIP_TEMPERATURE = 7,
    QV_DIAG_FW_HBM_TEMPERATURE = 8,
    QV_DIAG_FW_VR_TEMPERATURE = 9,
    QV_DIAG_FW_BOARD_TEMPERATURE = 10,
    QV_DIAG_FW_CTF = 11,
    QV_DIAG_FW_TEMPERATURE_DIFFERENCE = 12,
    QV_DIAG_FW_HBM_DIAG = 13,
    QV_DIAG_FW_PCIE_DIAG = 14,
    QV_DIAG_FW_QVLK_DIAG = 15,
    QV_DIAG_FW_GPU_STRESS = 16,
    QV_DIAG_FW_MEMORY_CONTROLLER_DIAG = 17,
};

struct QvDiagFwResult {
    int level = QV_DIAG_FW_LEVEL_INFO;  // QvDiagFwExceptionLevel
    std::string message;
    uint64_t value = 0;  // the counter or count behind the result, 0 when none
};

// Iterated by ascending device id, then ascending kind: the output relies on it.
using QvDiagResultMap = std::map<int, std::map<QvDiagFwExceptionType, QvDiagFwResult>>;

}  // namespace qvdiag
