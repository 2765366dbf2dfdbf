#pragma once
// The curses screen of monitor mode: a title, a summary of temperature and
// power warnings per device, the power-brake, PCC and DIDT counters per
// device and the DPM-level counters of the selected die. It only draws what
// it is given and calls nothing of the library.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tool/records/diag_result.h"
#include "validation/records/device_info.h"

namespace qvdiag {

// One device of the counter window.
struct QvPowerCounter {
    int deviceId;
    uint64_t powerBrake;
    uint64_t pcc;
    uint64_t didt;
};

class QvMonitorTable {
public:
    QvMonitorTable() = default;
    ~QvMonitorTable();
    QvMonitorTable(const QvMonitorTable&) = delete;
    QvMonitorTable& operator=(const QvMonitorTable&) = delete;

    // Starts curses on the terminal: 0, or 1 when there is no terminfo folder
    // or the terminal's type has no description, 2 when the terminal cannot
    // position the cursor (nothing is left changed).
    int Init();
    // Ends curses and gives the terminal back its modes; safe to repeat.
    void Destroy();
    // One full redraw at the terminal's present size.
    void PrintTable(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices, int deviceId, int die,
                    const QvSmlDpmCounterForAll& counters);

    // The summary rows ("Device", "temp  ", "power " and a column per device)
    // and the counter entries, in device order.
    static void ParseResult(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices,
                            std::string& deviceRow, std::string& tempRow, std::string& powerRow,
                            std::vector<QvPowerCounter>& counters);
    // The first n values (at most 16), each right-aligned in 14 characters.
    static std::string ParseDpmCount(uint32_t n, const int64_t* values);

private:
    void* m_screen = nullptr;  // the curses SCREEN while the screen is on
};

}  // namespace qvdiag
