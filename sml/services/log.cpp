/*
 * Turns firmware log level and log module requests into driver texts and back. Reads take the
 * driver's "loglevel" data line by line, match each line to an IP by the name it contains, and map
 * the word after the colon through the level table. Writes send one "<ip> <LEVEL>" line per IP.
 * FamilyTable chooses the IP and module names a setting may use, by brand and series. Setting the
 * IP "all" first reads the die's levels for each IP to skip those the die does not report, so each
 * IP costs one read and one write.
 */
#include "sml/services/log.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "sml/core/attributes.h"
#include "sml/core/every_die.h"
#include "sml/core/text_copy.h"
#include "sml/services/tag_text.h"

namespace qvsml {
namespace {

constexpr const char* c_sysfsLogModule = "logmodule";
// The largest module state accepted, seven hexadecimal digits.
constexpr unsigned long c_logModuleValueMax = 0xFFFFFFF;
constexpr std::size_t c_loglevelTextChars = QV_SML_FW_LOGLEVEL_TEXT_SIZE - 1;
constexpr std::size_t c_logModuleChars = QV_SML_LOG_MODULE_STATE_SIZE - 1;

using QvIpNames = std::map<QvSmlFwIpName, std::string>;

// std::less<> lets a trimmed string_view be looked up without building a string; the keys are the
// upper-case words the driver prints.
const std::map<std::string, QvSmlLoglevel, std::less<>> s_getFwLoglevelMap = {
    {"NONE", QV_SML_LOGLEVEL_NONE}, {"FATAL", QV_SML_LOGLEVEL_FATAL}, {"ERROR", QV_SML_LOGLEVEL_ERROR},
    {"WARN", QV_SML_LOGLEVEL_WARN}, {"INFO", QV_SML_LOGLEVEL_INFO},   {"DEBUG", QV_SML_LOGLEVEL_DEBUG},
};
// The same pairs turned around, giving the word that a setting writes; a level missing from it is
// invalid input.
const std::map<QvSmlLoglevel, std::string> s_setFwLoglevelMap = {
    {QV_SML_LOGLEVEL_NONE, "NONE"}, {QV_SML_LOGLEVEL_FATAL, "FATAL"}, {QV_SML_LOGLEVEL_ERROR, "ERROR"},
    {QV_SML_LOGLEVEL_WARN, "WARN"}, {QV_SML_LOGLEVEL_INFO, "INFO"},   {QV_SML_LOGLEVEL_DEBUG, "DEBUG"},
};
// The names of the IPs in the driver's readout.
const QvIpNames s_fwIpLoglevelMap = {
    {QV_SML_FW_IP_SMP0, "SMP0"}, {QV_SML_FW_IP_SMP1, "SMP1"},   {QV_SML_FW_IP_CCX0, "CCX0"},
    {QV_SML_FW_IP_CCX1, "CCX1"}, {QV_SML_FW_IP_CCX2, "CCX2"},   {QV_SML_FW_IP_CCX3, "CCX3"},
    {QV_SML_FW_IP_XCORE, "XCORE"}, {QV_SML_FW_IP_ETH, "ETH"}, {QV_SML_FW_IP_DISP, "DISP"},
};
// The names of the IPs in a setting, per family.
const QvIpNames s_fwIpNameMap = {
    {QV_SML_FW_IP_ALL, "all"},   {QV_SML_FW_IP_SMP0, "smp0"}, {QV_SML_FW_IP_SMP1, "smp1"}, {QV_SML_FW_IP_CCX0, "ccx0"},
    {QV_SML_FW_IP_CCX1, "ccx1"}, {QV_SML_FW_IP_CCX2, "ccx2"}, {QV_SML_FW_IP_CCX3, "ccx3"},
};
// Each family table has its own "all" entry, which SetDieFwLoglevel skips when it expands that IP.
const QvIpNames s_fwIpNameMap_R310 = {
    {QV_SML_FW_IP_ALL, "all"},   {QV_SML_FW_IP_SMP0, "smp0"}, {QV_SML_FW_IP_SMP1, "smp1"},   {QV_SML_FW_IP_CCX0, "ccx0"},
    {QV_SML_FW_IP_CCX1, "ccx1"}, {QV_SML_FW_IP_CCX2, "ccx2"}, {QV_SML_FW_IP_XCORE, "xcore"},
};
const QvIpNames s_fwIpNameMap_R410 = {
    {QV_SML_FW_IP_ALL, "all"},     {QV_SML_FW_IP_SMP0, "smp0"}, {QV_SML_FW_IP_SMP1, "smp1"},
    {QV_SML_FW_IP_XCORE, "xcore"}, {QV_SML_FW_IP_ETH, "eth"},
};

// The device family's table: brand 1, brand 2 or 4 of the R410 series, other
// devices of brand 2 or 4; empty for any other brand.
template <typename Map>
const Map& FamilyTable(const IQvDevice& device, const Map& brandOne, const Map& r310, const Map& r410) {
    // A shared empty table: every lookup in it fails, so each IP or module of another brand is
    // refused as not supported.
    static const Map none;
    switch (device.GetDeviceBrand()) {
        case QV_SML_BRAND_QVP: return brandOne;
        case QV_SML_BRAND_QVR:
        // Brands 2 and 4 share their tables, split only by series.
        case QV_SML_BRAND_QVW: return device.IsQvr410Series() ? r410 : r310;
        default: return none;
    }
}

}  // namespace

// Module names per family, chosen by FamilyTable in SetDieLogModuleState; unlike the IP tables,
// these are public static members.
const std::map<QvSmlLogModuleIp, std::string> QvLog::s_logModuleIpMap = {
    {QV_SML_LOG_MODULE_SMP0, "smp0"}, {QV_SML_LOG_MODULE_SMP1, "smp1"}, {QV_SML_LOG_MODULE_CCX0, "ccx0"},
    {QV_SML_LOG_MODULE_CCX1, "ccx1"}, {QV_SML_LOG_MODULE_CCX2, "ccx2"}, {QV_SML_LOG_MODULE_CCX3, "ccx3"},
};
const std::map<QvSmlLogModuleIp, std::string> QvLog::s_logModuleIpMap_R310 = {
    {QV_SML_LOG_MODULE_SMP0, "smp0"}, {QV_SML_LOG_MODULE_SMP1, "smp1"}, {QV_SML_LOG_MODULE_CCX0, "ccx0"},
    {QV_SML_LOG_MODULE_CCX1, "ccx1"}, {QV_SML_LOG_MODULE_CCX2, "ccx2"}, {QV_SML_LOG_MODULE_XCORE, "xcore"},
};
const std::map<QvSmlLogModuleIp, std::string> QvLog::s_logModuleIpMap_R410 = {
    {QV_SML_LOG_MODULE_SMP0, "smp0"},   {QV_SML_LOG_MODULE_SMP1, "smp1"}, {QV_SML_LOG_MODULE_XCORE, "xcore"},
    {QV_SML_LOG_MODULE_ETH, "eth"},     {QV_SML_LOG_MODULE_DISP, "disp"},
};

QvSmlLoglevel QvLog::GetSingleIpLoglevel(std::string_view line) {
    // Example: "SMP0:  INFO " trims to "INFO" and gives the INFO level, while "SMP0: VERBOSE"
    // gives UNKNOWN.
    const auto found = s_getFwLoglevelMap.find(TrimBlanksTabs(AfterColon(line)));
    return found == s_getFwLoglevelMap.end() ? QV_SML_LOGLEVEL_UNKNOWN : found->second;
}

QvSmlReturn QvLog::GetDieFwLoglevel(IQvDevice& device, unsigned die, QvSmlFwLoglevel* levels) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_LOGLEVEL, [&](std::string_view text) {
        // The record holds two SMP and four CCX levels: further lines are not stored or counted.
        unsigned smp = 0;
        unsigned ccx = 0;
        for (QvLines lines(text); const std::string_view* line = lines.Next();) {
            // A line counts as SMP or CCX when it contains that text anywhere, tested in that
            // order; other lines, such as XCORE, are skipped, and the slots fill in the order the
            // lines appear.
            if (line->find("SMP") != std::string_view::npos) {
                if (smp < std::size(levels->smpLoglevel)) levels->smpLoglevel[smp++] = GetSingleIpLoglevel(*line);
            } else if (line->find("CCX") != std::string_view::npos) {
                if (ccx < std::size(levels->ccxLoglevel)) levels->ccxLoglevel[ccx++] = GetSingleIpLoglevel(*line);
            }
        }
        // The counts are the slots actually stored, never more than the arrays hold; any later
        // slots keep what the caller put there.
        levels->smpCount = smp;
        levels->ccxCount = ccx;
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvLog::GetFwLoglevel(IQvDevice& device, QvSmlFwLoglevel* levels) {
    return GetDieFwLoglevel(device, 0, levels);
}

QvSmlReturn QvLog::GetDieFwLoglevel_v2(IQvDevice& device, unsigned die, QvSmlFwLoglevel_v2* levels) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_LOGLEVEL, [&](std::string_view text) {
        // Unlike GetDieFwLoglevel, the whole text is kept, with its tags in lower case and cut to
        // the record's room.
        CopyTruncated(levels->text, FlattenTagLines(text, QvTagCase::Lower).substr(0, c_loglevelTextChars));
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvLog::GetFwLoglevel_v2(IQvDevice& device, QvSmlFwLoglevel_v2* levels) {
    return GetDieFwLoglevel_v2(device, 0, levels);
}

QvSmlReturn QvLog::GetDieFwIpLoglevel(IQvDevice& device, unsigned die, QvSmlFwIpName ip, QvSmlLoglevel* level) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // An unknown IP value is refused before any driver read.
    const auto name = s_fwIpLoglevelMap.find(ip);
    if (name == s_fwIpLoglevelMap.end()) return QV_SML_INVALID_INPUT;
    return FetchAndParse(device, die, SELVO_SMI_LOGLEVEL, [&](std::string_view text) {
        for (QvLines lines(text); const std::string_view* line = lines.Next();) {
            // The first line that contains the IP's upper-case name answers, and later lines are
            // not read.
            if (line->find(name->second) == std::string_view::npos) continue;
            *level = GetSingleIpLoglevel(*line);
            return QV_SML_SUCCESS;
        }
        return QV_SML_INVALID_INPUT;  // the die does not report the IP
    });
}

QvSmlReturn QvLog::GetFwIpLoglevel(IQvDevice& device, QvSmlFwIpName ip, QvSmlLoglevel* level) {
    return GetDieFwIpLoglevel(device, 0, ip, level);
}

QvSmlReturn QvLog::SetSingleIpLogLevel(IQvDevice& device, unsigned die, const std::string& ipName,
                                       const std::string& levelWord) {
    // One line per IP, for example "smp0 INFO\n"; the driver's code is the result.
    return device.SetDriverData(die, SELVO_SMI_LOGLEVEL, ipName + " " + levelWord + "\n");
}

QvSmlReturn QvLog::SetDieFwLoglevel(IQvDevice& device, unsigned die, QvSmlFwIpName ip, QvSmlLoglevel level) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The IP is checked before the level, so when both are wrong the result is not supported.
    const QvIpNames& table = FamilyTable(device, s_fwIpNameMap, s_fwIpNameMap_R310, s_fwIpNameMap_R410);
    const auto name = table.find(ip);
    if (name == table.end()) return QV_SML_NOT_SUPPORTED;
    const auto word = s_setFwLoglevelMap.find(level);
    if (word == s_setFwLoglevelMap.end()) return QV_SML_INVALID_INPUT;
    // A single IP is written without a check that the die reports it.
    if (ip != QV_SML_FW_IP_ALL) return SetSingleIpLogLevel(device, die, name->second, word->second);
    // The table is a map ordered by IP value, so the IPs are written in that order.
    for (const auto& [each, command] : table) {
        if (each == QV_SML_FW_IP_ALL) continue;
        QvSmlLoglevel current = QV_SML_LOGLEVEL_NONE;
        // Only invalid input marks an IP the die lacks; any other read code still leads to the
        // write.
        if (GetDieFwIpLoglevel(device, die, each, &current) == QV_SML_INVALID_INPUT) continue;  // not on this die
        const QvSmlReturn rc = SetSingleIpLogLevel(device, die, command, word->second);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvLog::SetFwLoglevel(IQvDevice& device, QvSmlFwIpName ip, QvSmlLoglevel level) {
    return EveryDie(device, [&](unsigned die) { return SetDieFwLoglevel(device, die, ip, level); });
}

QvSmlReturn QvLog::GetDieLogModuleState(IQvDevice& device, unsigned die, QvSmlLogModuleState* state) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = QvAttributes::OfDie(device, die).Read(c_sysfsLogModule, text);
    if (rc != QV_SML_SUCCESS) return rc;
    // The flattened text is cut to the record's room before the copy.
    CopyTruncated(state->text, FlattenTagLines(text).substr(0, c_logModuleChars));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvLog::GetLogModuleState(IQvDevice& device, QvSmlLogModuleState* state) {
    return GetDieLogModuleState(device, 0, state);
}

QvSmlReturn QvLog::SetDieLogModuleState(IQvDevice& device, unsigned die, QvSmlLogModuleIp module, long value) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    const auto& table = FamilyTable(device, s_logModuleIpMap, s_logModuleIpMap_R310, s_logModuleIpMap_R410);
    const auto name = table.find(module);
    if (name == table.end()) return QV_SML_NOT_SUPPORTED;
    // Compared unsigned: a negative value is refused too.
    if (static_cast<unsigned long long>(value) > c_logModuleValueMax) return QV_SML_INVALID_INPUT;
    char hex[16];
    // Lower-case hexadecimal without a prefix: 255 becomes "ff", and the largest accepted value
    // becomes "fffffff".
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(value));
    // The module's name and the hex value are written together to the die's "logmodule" file.
    return QvAttributes::OfDie(device, die).Write(c_sysfsLogModule, name->second, std::string(hex));
}

QvSmlReturn QvLog::SetLogModuleState(IQvDevice& device, QvSmlLogModuleIp module, long value) {
    return SetDieLogModuleState(device, 0, module, value);
}

}  // namespace qvsml
