/*
 * Turns each DIDT and DDC operation into text on the die's "didtctl" driver data. A setter builds
 * the command number and its values with Command and writes them in one call. A getter first
 * writes the bare command number through Request, then reads the interface back and parses the
 * answer into the record's int fields line by line. Toggles read the current record first, so that
 * only the switch field changes and the other fields are written back as they were read.
 */
#include "sml/services/didt.h"

#include <sstream>
#include <string>

#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/every_die.h"

namespace qvsml {

namespace {

// Commands of the "didtctl" interface (the first number of the written text).
enum QvDidtCommand : int {
    c_setDdc = 0,
    c_getDdc = 1,
    c_setDidtSwitch = 2,
    c_getDidtStatus = 3,
    c_setExitConfig = 4,
    c_getExitConfig = 5,
    c_setCount = 6,  // also the counter toggle: 6, the toggle, " 0 0"
    c_getCount = 7,
    c_setLimit = 8,
    c_getLimit = 9,
};

// Writes a command and reads the answer back.
QvSmlReturn Request(IQvDevice& device, unsigned die, QvDidtCommand command, std::string& answer) {
    // A read request carries only the command number; the driver's answer to it is fetched from
    // the same opcode of the same die.
    QvSmlReturn ret = device.SetDriverData(die, SELVO_SMI_DIDTCTL, std::to_string(command));
    if (ret != QV_SML_SUCCESS) return ret;
    return device.FetchDriverData(die, SELVO_SMI_DIDTCTL, answer);
}

// One answer line per field, each the number after its colon; a missing line
// or a value that is not a number gives 4 (the fields before it stay written).
template <std::size_t N>
QvSmlReturn ReadFields(IQvDevice& device, unsigned die, QvDidtCommand command, int (&fields)[N]) {
    std::string answer;
    QvSmlReturn ret = Request(device, die, command, answer);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(answer);
    for (int& field : fields) {
        // Each line gives one field in array order, so the record's field order must match the
        // driver's line order.
        ret = detail::ProcessNextLine<int>(lines, ProcessValueByColon, &field);
        if (ret != QV_SML_SUCCESS) return ret;
    }
    return QV_SML_SUCCESS;
}

// A command followed by its values, separated by single blanks.
template <typename... Values>
std::string Command(QvDidtCommand command, const Values&... values) {
    // Each value follows a single blank, so Command(c_setLimit, 50) gives "8 50" and
    // Command(c_setDdc, 1, 2, 3, 5) gives "0 1 2 3 5".
    std::ostringstream text;
    text << static_cast<int>(command);
    ((text << ' ' << values), ...);
    return text.str();
}

}  // namespace

// ---- Reads -------------------------------------------------------------------

QvSmlReturn QvDidt::GetDieDidtStatus(IQvDevice& device, unsigned die, QvSmlDidt* status) {
    return ReadFields(device, die, c_getDidtStatus, status->values);
}

QvSmlReturn QvDidt::GetDidtStatus(IQvDevice& device, QvSmlDidt* status) { return GetDieDidtStatus(device, 0, status); }

QvSmlReturn QvDidt::GetDieDdcValue(IQvDevice& device, unsigned die, QvSmlDdc* ddc) {
    return ReadFields(device, die, c_getDdc, ddc->values);
}

QvSmlReturn QvDidt::GetDdcValue(IQvDevice& device, QvSmlDdc* ddc) { return GetDieDdcValue(device, 0, ddc); }

QvSmlReturn QvDidt::GetDieDidtExitConfig(IQvDevice& device, unsigned die, QvSmlDidtExitConfig* config) {
    return ReadFields(device, die, c_getExitConfig, config->values);
}

QvSmlReturn QvDidt::GetDidtExitConfig(IQvDevice& device, QvSmlDidtExitConfig* config) {
    return GetDieDidtExitConfig(device, 0, config);
}

QvSmlReturn QvDidt::GetDieDidtCount(IQvDevice& device, unsigned die, QvSmlDidtCount* count) {
    return ReadFields(device, die, c_getCount, count->values);
}

QvSmlReturn QvDidt::GetDidtCount(IQvDevice& device, QvSmlDidtCount* count) { return GetDieDidtCount(device, 0, count); }

QvSmlReturn QvDidt::GetDieDidtLimit(IQvDevice& device, unsigned die, unsigned* limit) {
    std::string answer;
    QvSmlReturn ret = Request(device, die, c_getLimit, answer);
    if (ret != QV_SML_SUCCESS) return ret;
    // Only the number after the colon of the answer is used. A non-number surfaces as a thrown
    // QvSmlReturn, which is returned unchanged and leaves *limit unwritten.
    try {
        *limit = static_cast<unsigned>(qvsml::stoi(ExtractValueStrByColon(answer)));
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDidt::GetDidtLimit(IQvDevice& device, unsigned* limit) { return GetDieDidtLimit(device, 0, limit); }

// ---- Writes --------------------------------------------------------------------

QvSmlReturn QvDidt::SetDieDdcValue(IQvDevice& device, unsigned die, const QvSmlDdc* ddc) {
    // Fields 4 and 6 are read-only.
    const int* v = ddc->values;
    // Only indices 0, 1, 2 and 4 of the record are sent, so values {1, 2, 3, 4, 5} become "0 1 2 3
    // 5" and index 3 is never written.
    return device.SetDriverData(die, SELVO_SMI_DIDTCTL, Command(c_setDdc, v[0], v[1], v[2], v[4]));
}

QvSmlReturn QvDidt::SetDdcValue(IQvDevice& device, const QvSmlDdc* ddc) {
    return EveryDie(device, [&](unsigned die) { return SetDieDdcValue(device, die, ddc); });
}

QvSmlReturn QvDidt::SetDieDdcToggle(IQvDevice& device, unsigned die, unsigned on) {
    QvSmlDdc ddc{};
    QvSmlReturn ret = GetDieDdcValue(device, die, &ddc);
    if (ret != QV_SML_SUCCESS) return ret;
    const int* v = ddc.values;
    // Same layout as SetDieDdcValue, with index 0 replaced by the new switch, so the other sent
    // DDC values stay as the driver reported them.
    return device.SetDriverData(die, SELVO_SMI_DIDTCTL, Command(c_setDdc, on, v[1], v[2], v[4]));
}

QvSmlReturn QvDidt::SetDieDidtToggle(IQvDevice& device, unsigned die, unsigned on) {
    // Only 1 and 0 touch DDC; any other value of on changes just the DIDT switch.
    if (on == 1) {
        QvSmlReturn ret = SetDieDdcToggle(device, die, 1);
        if (ret != QV_SML_SUCCESS) return ret;
    }
    QvSmlDidt status{};
    QvSmlReturn ret = GetDieDidtStatus(device, die, &status);
    if (ret != QV_SML_SUCCESS) return ret;
    const int* v = status.values;
    // Index 0 of the status is replaced by on and indices 1 to 4 are sent back as read, as in "2 1
    // a b c d".
    ret = device.SetDriverData(die, SELVO_SMI_DIDTCTL, Command(c_setDidtSwitch, on, v[1], v[2], v[3], v[4]));
    // DDC goes off after DIDT, and only when DIDT went off.
    if (ret == QV_SML_SUCCESS && on == 0) return SetDieDdcToggle(device, die, 0);
    return ret;
}

QvSmlReturn QvDidt::SetDidtToggle(IQvDevice& device, unsigned on) {
    return EveryDie(device, [&](unsigned die) { return SetDieDidtToggle(device, die, on); });
}

QvSmlReturn QvDidt::SetDieDidtCounter(IQvDevice& device, unsigned die, unsigned on) {
    // With on = 1 the text is "6 1 0 0". It uses the same command number as SetDieDidtCount, with
    // two zeros where that call sends its last two values.
    return device.SetDriverData(die, SELVO_SMI_DIDTCTL, Command(c_setCount, on) + " 0 0");
}

QvSmlReturn QvDidt::SetDidtCounter(IQvDevice& device, unsigned on) {
    return EveryDie(device, [&](unsigned die) { return SetDieDidtCounter(device, die, on); });
}

QvSmlReturn QvDidt::SetDieDidtLimit(IQvDevice& device, unsigned die, unsigned limit) {
    return device.SetDriverData(die, SELVO_SMI_DIDTCTL, Command(c_setLimit, limit));
}

QvSmlReturn QvDidt::SetDidtLimit(IQvDevice& device, unsigned limit) {
    return EveryDie(device, [&](unsigned die) { return SetDieDidtLimit(device, die, limit); });
}

QvSmlReturn QvDidt::SetDieDidtExitConfig(IQvDevice& device, unsigned die, const QvSmlDidtExitConfig* config) {
    const int* v = config->values;
    return device.SetDriverData(die, SELVO_SMI_DIDTCTL, Command(c_setExitConfig, v[0], v[1], v[2], v[3], v[4]));
}

QvSmlReturn QvDidt::SetDidtExitConfig(IQvDevice& device, const QvSmlDidtExitConfig* config) {
    return EveryDie(device, [&](unsigned die) { return SetDieDidtExitConfig(device, die, config); });
}

QvSmlReturn QvDidt::SetDieDidtCount(IQvDevice& device, unsigned die, const QvSmlDidtCount* count) {
    const int* v = count->values;
    // Command 6 again, here with all four count values taken from the caller's record.
    return device.SetDriverData(die, SELVO_SMI_DIDTCTL, Command(c_setCount, v[0], v[1], v[2], v[3]));
}

QvSmlReturn QvDidt::SetDidtCount(IQvDevice& device, const QvSmlDidtCount* count) {
    return EveryDie(device, [&](unsigned die) { return SetDieDidtCount(device, die, count); });
}

}  // namespace qvsml
