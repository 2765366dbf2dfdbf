// The setting side of QvClock: a clock (or one DID of it) set to a target
// frequency, the work modes of the R410 series and the clock-debug counter.
//
// Setting a clock reads the DID's current VCO from "showclocks" (after the
// command "<ip> 3 <did>"), searches the frequency table of the chip family for a
// VCO and two dividers that give the target, and writes them back as
// "<ip> 2 <did> <VCO in kHz> <first divider> <second divider>".

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/services/clock.h"

namespace qvsml {

namespace {

// DIDs per clock IP and chip family, in QvSmlClockIp order (0: the family has
// no DID of that IP):    csc dla mc mc0 mc1 vpue vpud soc dnoc gpu ccx xcore xpu
using QvDidCounts = std::array<unsigned, 13>;
constexpr QvDidCounts s_didNumMap = {4, 2, 3, 0, 0, 8, 4, 1, 1, 1, 4, 0, 0};        // brand 1
constexpr QvDidCounts s_didNumMap_C = {4, 0, 0, 2, 2, 1, 4, 1, 1, 0, 1, 1, 0};      // other brand 2 and 4 chips
constexpr QvDidCounts s_didNumMap_R410 = {9, 0, 0, 0, 0, 0, 0, 6, 2, 0, 0, 1, 0};   // P190 and R410
constexpr QvDidCounts s_didNumMap_R410U = {7, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 6};  // R410U

// The DID that stands for the clock as a whole.
constexpr unsigned c_noDid = 15;
// Command words of "showclocks" (the number after the IP name).
constexpr unsigned c_clockCmdSetDid = 2;
constexpr unsigned c_clockCmdGetVco = 3;
constexpr unsigned c_workModeCmd = 5;

constexpr const char* c_sysfsClockDebug = "clkdebug";
// Mode field and command words of a "clkdebug" line.
enum ClockDebugMode : unsigned { c_clockDebugModeLocal = 1 };
constexpr unsigned c_clockDebugCmdEnable = 0;
constexpr unsigned c_clockDebugCmdDisable = 1;
constexpr unsigned c_clockDebugCmdRead = 2;
constexpr auto c_clockDebugTime = std::chrono::seconds(2);

// The clocks whose work mode the R410 series reports, in the record's order.
constexpr QvSmlClockIp c_workModeIps[] = {QV_SML_CLOCK_IP_CSC, QV_SML_CLOCK_IP_XCORE, QV_SML_CLOCK_IP_DNOC,
                                          QV_SML_CLOCK_IP_SOC};
constexpr QvSmlClockWorkMode QvSmlClockWorkModeAll::*c_workModeFields[] = {
    &QvSmlClockWorkModeAll::csc, &QvSmlClockWorkModeAll::xcore, &QvSmlClockWorkModeAll::dnoc,
    &QvSmlClockWorkModeAll::soc};

// The multipliers tried for a target below the table, and for a divider of
// the current VCO.
constexpr unsigned c_maxMultiplier = 100;

// A request line for the driver channel (which ends it with a newline).
template <typename... Ts>
std::string Request(const Ts&... values) {
    std::string line = FormatLine(values...);
    line.pop_back();
    return line;
}

// "showclocks" is the setting's own command file, written and read back as a
// plain file: one that is not there does not open (4), like any file the
// service opens itself; it is never a clock the device lacks.
QvSmlReturn ClockFileCode(QvSmlReturn ret) { return ret == QV_SML_NOT_SUPPORTED ? QV_SML_SYSFS_ERROR : ret; }

QvSmlReturn WriteClockCommand(IQvDevice& device, unsigned die, const std::string& line) {
    return ClockFileCode(device.SetDriverData(die, SELVO_SMI_SHOWCLOCKS, line));
}

template <typename Parse>
QvSmlReturn ReadClockAnswer(const IQvDevice& device, unsigned die, Parse&& parse) {
    return ClockFileCode(FetchAndParse(device, die, SELVO_SMI_SHOWCLOCKS, std::forward<Parse>(parse)));
}

bool IsKnownIp(QvSmlClockIp ip) { return static_cast<unsigned>(ip) < s_didNumMap.size(); }

// The DID counts of the device's chip family; null for a brand without clocks
// to set. A clock as a whole is checked against the R410 map on every chip of
// the R410 series; a DID of an R410U against the R410U map of its own.
const QvDidCounts* DidCounts(const IQvDevice& device, bool ownR410uMap) {
    switch (device.GetDeviceBrand()) {
    case QV_SML_BRAND_QVP:
        return &s_didNumMap;
    case QV_SML_BRAND_QVR:
    case QV_SML_BRAND_QVW:
        if (ownR410uMap && device.IsQvr410u()) return &s_didNumMap_R410U;
        return device.IsQvr410Series() ? &s_didNumMap_R410 : &s_didNumMap_C;
    default:
        return nullptr;
    }
}

// The IP is a key of the map (and, with a DID, the DID below its count).
bool CheckClockIpDid(const QvDidCounts* map, QvSmlClockIp ip, unsigned did) {
    return map && IsKnownIp(ip) && did < (*map)[ip];
}

// A frequency table: entry j of a row is the row's VCO divided by divider j,
// rounded half away from zero; entries fall as j rises.
struct QvVcoTable {
    bool r410 = false;
    std::vector<float> dividers;
    std::vector<std::vector<unsigned>> rows;  // rising VCO

    // The row's VCO: its first entry times the first divider, truncated.
    unsigned RowVco(std::size_t row) const { return static_cast<unsigned>(rows[row][0] * dividers[0]); }
};

void FillRows(QvVcoTable& table, unsigned lowVco, unsigned highVco) {
    for (unsigned vco = lowVco; vco <= highVco; vco += 100) {
        std::vector<unsigned>& row = table.rows.emplace_back();
        for (float divider : table.dividers)
            row.push_back(static_cast<unsigned>(std::lround(static_cast<double>(vco) / divider)));
    }
}

// Every chip outside the R410 series: VCO 6000 to 10000 MHz.
QvVcoTable InitClockVcoDivTable() {
    QvVcoTable table;
    table.dividers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18,
                      20, 21, 24, 25, 28, 30, 32, 35, 36, 40, 42, 48, 49, 56, 64};
    FillRows(table, 6000, 10000);
    return table;
}

// The R410 series: VCO 3200 to 6400 MHz; dividers 4 to 255 in steps of 0.5 in
// work mode 0, else 2 to 254 in steps of 2.
QvVcoTable InitQvr410ClockVcoDivTable(int workMode) {
    QvVcoTable table;
    table.r410 = true;
    if (workMode == 0)
        for (float divider = 4.0f; divider <= 255.0f; divider += 0.5f) table.dividers.push_back(divider);
    else
        for (unsigned divider = 2; divider <= 254; divider += 2) table.dividers.push_back(static_cast<float>(divider));
    FillRows(table, 3200, 6400);
    return table;
}

// The state of one search.
struct SearchVcoParam {
    unsigned target = 0;      // MHz; the search may multiply it
    unsigned currentVco = 0;  // MHz
    unsigned chosenVco = 0;   // MHz
    float firstDivider = 0;
    unsigned entry = 0;  // the chosen table entry, MHz
    float secondDivider = 1.0f;
};

// Takes entry (row, column) of the table.
void Choose(const QvVcoTable& table, std::size_t row, std::size_t column, SearchVcoParam& search) {
    search.chosenVco = table.RowVco(row);
    search.entry = table.rows[row][column];
    if (table.r410) {
        search.firstDivider = 1.0f;
        search.secondDivider = table.dividers[column];
    } else {
        search.firstDivider = table.dividers[column];
    }
}

long long Distance(unsigned a, unsigned b) { return std::llabs(static_cast<long long>(a) - b); }

// The target in the row of the current VCO. Every row is keyed by its own
// VCO: keyed by twice its first entry, a work-mode-0 row (first divider 4)
// would be found for half its VCO, and its divider applied to a VCO it was not
// computed for would set half the target while reporting the target reached.
bool SearchCurrentVcoRow(const QvVcoTable& table, SearchVcoParam& search) {
    for (std::size_t index = 0; index < table.rows.size(); ++index) {
        if (table.RowVco(index) != search.currentVco) continue;
        const std::vector<unsigned>& row = table.rows[index];
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (row[column] != search.target) continue;
            search.chosenVco = search.currentVco;
            search.entry = search.target;
            search.firstDivider = table.r410 ? 1.0f : table.dividers[column];
            search.secondDivider = table.r410 ? table.dividers[column] : 1.0f;
            return true;
        }
        return false;
    }
    return false;
}

// The entry equal to the target, else the nearest one (the first scanned among
// equals: lowest VCO, then lowest divider). A row is left after its first
// entry below the target.
void SearchVcoTable(const QvVcoTable& table, SearchVcoParam& search) {
    std::size_t bestRow = 0, bestColumn = 0;
    long long bestDistance = -1;
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
        for (std::size_t column = 0; column < table.rows[row].size(); ++column) {
            const unsigned entry = table.rows[row][column];
            const long long distance = Distance(entry, search.target);
            if (distance == 0) return Choose(table, row, column, search);
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                bestRow = row;
                bestColumn = column;
            }
            if (entry < search.target) break;
        }
    }
    Choose(table, bestRow, bestColumn, search);
}

void CalculateVcoDiv(const QvVcoTable& table, int workMode, int vcoPath, SearchVcoParam& search) {
    if (SearchCurrentVcoRow(table, search)) return;

    const std::vector<unsigned>& lastRow = table.rows.back();
    const unsigned top = lastRow[0];
    if (search.target >= top) {
        search.chosenVco = static_cast<unsigned>(top * table.dividers[0]);
        if (!table.r410) {
            search.firstDivider = table.dividers[0];
            search.secondDivider = 1.0f;
            search.entry = top;
        } else if (vcoPath == 1 && workMode != 0) {
            search.firstDivider = 1.0f;
            search.secondDivider = table.dividers[1];
            search.entry = lastRow[1];
        } else {
            search.firstDivider = 1.0f;
            search.secondDivider = table.dividers[0];
            search.entry = top;
        }
        return;
    }

    const unsigned smallest = table.rows.front().back();
    if (search.target < smallest) {
        if (table.r410) {
            search.chosenVco = table.RowVco(0);
            search.firstDivider = 1.0f;
            search.secondDivider = table.dividers.back();
            search.entry = smallest;
            return;
        }
        // Below the table: search for a multiple of the target and divide again.
        for (unsigned m = 2; m <= c_maxMultiplier; ++m) {
            if (static_cast<unsigned long long>(search.target) * m < smallest) continue;
            search.target *= m;
            search.secondDivider = static_cast<float>(m);
            break;
        }
    }
    SearchVcoTable(table, search);
}

// A divider pair of the current VCO's row that gives the target: the nearest
// entry on the R410 family; within 1 MHz of an entry divided by 1 to 100 on
// the others (largest divider first).
bool GetDivAccordSameVco(const QvVcoTable& table, SearchVcoParam& search, unsigned& frequency) {
    const std::vector<unsigned>* found = nullptr;
    for (const auto& row : table.rows)
        if (static_cast<float>(row[0]) * table.dividers[0] == static_cast<float>(search.currentVco)) {
            found = &row;
            break;
        }
    if (!found) return false;
    const std::vector<unsigned>& row = *found;

    if (table.r410) {
        std::size_t best = 0;
        for (std::size_t column = 1; column < row.size(); ++column)
            if (Distance(row[column], search.target) < Distance(row[best], search.target)) best = column;
        search.firstDivider = 1.0f;
        search.secondDivider = table.dividers[best];
        frequency = row[best];
        return true;
    }
    for (unsigned m = 1; m <= c_maxMultiplier; ++m) {
        for (std::size_t column = row.size(); column-- > 0;) {
            const double divider = table.dividers[column];
            if (row[column] / (divider * 1000.0) > 2.0) continue;
            const unsigned candidate = row[column] / m;
            if (Distance(candidate, search.target) > 1) continue;
            search.firstDivider = table.dividers[column];
            search.secondDivider = static_cast<float>(m);
            frequency = candidate;
            return true;
        }
    }
    return false;
}

// One clock-setting request.
struct SetClkFreParam {
    unsigned die = 0;
    QvSmlClockIp ip = QV_SML_CLOCK_IP_CSC;
    unsigned did = c_noDid;
    unsigned target = 0;
    unsigned reached = 0;     // out, MHz
    unsigned vcoReached = 0;  // out, MHz
};

// The DID's current VCO in MHz (the driver answers in kHz).
QvSmlReturn GetClockDidVco(IQvDevice& device, const SetClkFreParam& request, unsigned& vco) {
    const std::string& name = s_clockIpMap.at(request.ip);
    const unsigned did = request.did == c_noDid ? 0 : request.did;
    QvSmlReturn ret = WriteClockCommand(device, request.die, Request(name, c_clockCmdGetVco, did));
    if (ret != QV_SML_SUCCESS) return ret;
    unsigned kiloHertz = 0;
    ret = ReadClockAnswer(device, request.die, [&](std::string_view text) {
        return ParseLines(text, ProcessValueByColon, &kiloHertz);
    });
    if (ret == QV_SML_SUCCESS) vco = kiloHertz / 1000;
    return ret;
}

}  // namespace

void QvClock::WaitForClockDebug() const { std::this_thread::sleep_for(c_clockDebugTime); }

QvSmlReturn QvClock::GetWorkModeAll(IQvDevice& device, QvSmlClockWorkModeAll* modes) {
    if (!device.IsQvr410Series() || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    QvSmlReturn ret = WriteClockCommand(device, 0, Request(c_workModeCmd));
    if (ret != QV_SML_SUCCESS) return ret;
    QvSmlClockWorkModeAll read{};
    ret = ReadClockAnswer(device, 0, [&](std::string_view text) {
        QvLines lines(text);
        for (const auto field : c_workModeFields) {
            const std::string_view* line = lines.Next();
            if (!line) return QV_SML_SYSFS_ERROR;
            // Two numbers after the colon; a missing one reads 0.
            int values[2] = {};
            constexpr unsigned c_count = 2;
            ProcessArrayValue(*line, values, &c_count, 0);
            read.*field = {values[0], values[1]};
        }
        return QV_SML_SUCCESS;
    });
    if (ret == QV_SML_SUCCESS) *modes = read;
    return ret;
}

QvSmlReturn QvClock::SetWorkMode(IQvDevice& device, QvSmlClockIp ip, int workMode, int vcoPath) {
    if (!device.IsQvr410Series() || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    if (!IsKnownIp(ip) || s_didNumMap_R410[ip] == 0) return QV_SML_INVALID_INPUT;
    return WriteClockCommand(device, 0, Request(s_clockIpMap.at(ip), c_workModeCmd, workMode != 0, vcoPath != 0));
}

namespace {

// The work mode and VCO path of one clock (die 0's); 1 for a clock without one.
QvSmlReturn GetWorkModeAndVcoPath(QvClock& clock, IQvDevice& device, QvSmlClockIp ip, QvSmlClockWorkMode& mode) {
    QvSmlClockWorkModeAll modes{};
    QvSmlReturn ret = clock.GetWorkModeAll(device, &modes);
    if (ret != QV_SML_SUCCESS) return ret;
    for (std::size_t i = 0; i < std::size(c_workModeIps); ++i)
        if (c_workModeIps[i] == ip) {
            mode = modes.*c_workModeFields[i];
            return QV_SML_SUCCESS;
        }
    return QV_SML_UNEXPECTED_FAILURE;
}

// One request: read the current VCO, search, and write the VCO and dividers.
QvSmlReturn SetClockFrequency(QvClock& clock, IQvDevice& device, SetClkFreParam& request) {
    SearchVcoParam search;
    search.target = request.target;
    QvSmlReturn ret = GetClockDidVco(device, request, search.currentVco);
    if (ret != QV_SML_SUCCESS) return ret;

    QvSmlClockWorkMode mode{};
    QvVcoTable table;
    if (device.IsQvr410Series()) {
        ret = GetWorkModeAndVcoPath(clock, device, request.ip, mode);
        if (ret != QV_SML_SUCCESS) return ret;
        table = InitQvr410ClockVcoDivTable(mode.workMode);
    } else {
        table = InitClockVcoDivTable();
    }
    CalculateVcoDiv(table, mode.workMode, mode.vcoPath, search);
    request.vcoReached = search.chosenVco;
    request.reached = table.r410 ? search.entry
                                 : static_cast<unsigned>(static_cast<float>(search.entry) / search.secondDivider);

    // A DID keeps its VCO (the other DIDs of the PLL run on it): only its
    // dividers may change.
    if (request.did != c_noDid && search.chosenVco != search.currentVco) {
        search.chosenVco = search.currentVco;
        if (!table.r410)
            search.target = static_cast<unsigned>(static_cast<float>(search.target) / search.secondDivider);
        request.vcoReached = search.currentVco;
        if (!GetDivAccordSameVco(table, search, request.reached)) return QV_SML_INVALID_FREQUENCY;
    }
    // The R410 family takes its second divider in tenths.
    if (table.r410) search.secondDivider *= 10.0f;
    return WriteClockCommand(device, request.die,
                             Request(s_clockIpMap.at(request.ip), c_clockCmdSetDid, request.did,
                                     search.chosenVco * 1000u, search.firstDivider, search.secondDivider));
}

}  // namespace

QvSmlReturn QvClock::SetDieClockIp(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned target,
                                   unsigned* reached) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The DID counts play no part here, only whether the IP has DIDs.
    if (!CheckClockIpDid(DidCounts(device, false), ip, 0)) return QV_SML_INVALID_INPUT;
    SetClkFreParam request{.die = die, .ip = ip, .did = c_noDid, .target = target};
    QvSmlReturn ret = SetClockFrequency(*this, device, request);
    if (ret == QV_SML_SUCCESS) *reached = request.reached;
    return ret;
}

QvSmlReturn QvClock::SetClockIp(IQvDevice& device, QvSmlClockIp ip, unsigned target, unsigned* reached) {
    return SetDieClockIp(device, 0, ip, target, reached);
}

QvSmlReturn QvClock::SetDieClockDid(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned did, unsigned target,
                                    unsigned* reached, unsigned* vco) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    if (!CheckClockIpDid(DidCounts(device, true), ip, did)) return QV_SML_INVALID_INPUT;
    SetClkFreParam request{.die = die, .ip = ip, .did = did, .target = target};
    QvSmlReturn ret = SetClockFrequency(*this, device, request);
    *vco = request.vcoReached;
    if (ret == QV_SML_SUCCESS) *reached = request.reached;
    return ret;
}

QvSmlReturn QvClock::SetClockDid(IQvDevice& device, QvSmlClockIp ip, unsigned did, unsigned target,
                                 unsigned* reached, unsigned* vco) {
    return SetDieClockDid(device, 0, ip, did, target, reached, vco);
}

QvSmlReturn QvClock::StartDieClockDebugLocal(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned did,
                                             unsigned* value) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    if (!CheckClockIpDid(DidCounts(device, true), ip, did)) return QV_SML_INVALID_INPUT;
    const QvAttributes smi = QvAttributes::OfDie(device, die);
    const std::string& name = s_clockIpMap.at(ip);
    const auto command = [&](unsigned word) {
        return smi.Write(c_sysfsClockDebug, name, did, c_clockDebugModeLocal, word);
    };
    if (command(c_clockDebugCmdEnable) != QV_SML_SUCCESS) return QV_SML_SYSFS_WRITE_ERROR;
    WaitForClockDebug();

    // The counter answers the read command: one number, in any base.
    unsigned counted = 0;
    QvSmlReturn ret = command(c_clockDebugCmdRead);
    if (ret == QV_SML_SUCCESS) {
        std::string text;
        ret = smi.Read(c_sysfsClockDebug, text);
        if (ret == QV_SML_SUCCESS) {
            QvLines lines(text);
            const std::string_view* line = lines.Next();
            if (!line) ret = QV_SML_SYSFS_ERROR;
            else
                try {
                    counted = static_cast<unsigned>(qvsml::stoi(std::string(*line), 0));
                } catch (QvSmlReturn error) {
                    ret = error;
                }
        }
    }
    const QvSmlReturn disabled = command(c_clockDebugCmdDisable);
    if (ret != QV_SML_SUCCESS) return ret;
    if (disabled != QV_SML_SUCCESS) return QV_SML_UNEXPECTED_FAILURE;
    *value = counted;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvClock::StartClockDebugLocal(IQvDevice& device, QvSmlClockIp ip, unsigned did, unsigned* value) {
    return StartDieClockDebugLocal(device, 0, ip, did, value);
}

}  // namespace qvsml
