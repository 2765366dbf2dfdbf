/*
 * Reads link bandwidth, traffic and AER counters, speed and width, port states, the link control
 * state and the board topology from per-die driver texts fetched by opcode, and writes the control
 * state back. Per-die readers parse their text inside ReturnOfParse, and the helpers throw a
 * return code on malformed lines. ReadPortPairs and Finish turn pairs of lines into port entries
 * and report the ports found in *count. Whole-device calls read die 0 alone on a single-die
 * device. Otherwise they use MergeDies, which reads both dies into zeroed working arrays and
 * builds the seven-entry merged view.
 */
#include "sml/services/selvo_link.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "sml/core/attributes.h"
#include "sml/core/parse_guard.h"
#include "sml/core/caller_room.h"
#include "sml/core/constants.h"
#include "sml/core/every_die.h"
#include "sml/core/number_text.h"
#include "sml/core/text_copy.h"
#include "sml/core/text_scan.h"

namespace qvsml {
namespace {

// The most ports a per-die port reading has (die 1 of a seven-port die: its
// seven ports and the upstream port).
constexpr unsigned c_maxDiePorts = 8;
// Port lines name their port with one character: ports 1 to 9.
constexpr unsigned c_maxPortNumber = 9;
// A port line names its port by the single character right after this tag.
constexpr std::string_view c_portTag = "port";

// Fetches an interface text of a die; an empty text is 3 where the reading
// has nothing without one.
QvSmlReturn FetchText(const IQvDevice& device, unsigned die, selvo_smi_opcode opcode, std::string& text,
                      bool emptyIsUnsupported) {
    // Driver errors pass through unchanged; only a successful empty text is judged here.
    const QvSmlReturn rc = device.FetchDriverData(die, opcode, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return emptyIsUnsupported && text.empty() ? QV_SML_NOT_SUPPORTED : QV_SML_SUCCESS;
}

selvo_smi_opcode BandwidthOpcode(QvSmlSelvoLinkType type) {
    return type == QV_SML_SELVO_LINK_TYPE_I ? SELVO_SMI_SHOWSELVOLKIBANDWIDTH : SELVO_SMI_SHOWSELVOLKTBANDWIDTH;
}
selvo_smi_opcode TrafficOpcode(QvSmlSelvoLinkType type) {
    return type == QV_SML_SELVO_LINK_TYPE_I ? SELVO_SMI_SELVOLKI_TRAFFIC_STAT : SELVO_SMI_SELVOLKT_TRAFFIC_STAT;
}
selvo_smi_opcode UpstreamOpcode(QvSmlSelvoLinkType type) {
    return type == QV_SML_SELVO_LINK_TYPE_I ? SELVO_SMI_SHOWPHUBIBANDWIDTH : SELVO_SMI_SHOWUPSTREAMBANDWIDTH;
}

// Values of the label-colon-value lines.
int BandwidthValue(std::string_view line) {
    int value = 0;
    // The value after the colon is read as decimal; a line without a valid number throws the sysfs
    // error.
    if (!ParseInteger(AfterColon(line), value)) throw QV_SML_SYSFS_ERROR;
    return value;
}
long long TrafficValue(std::string_view line) {
    long long value = 0;
    // Traffic counters are read as hexadecimal.
    if (!ParseInteger(AfterColon(line), value, 16)) throw QV_SML_SYSFS_ERROR;
    return value;
}
// Goes through qvsml::stoi instead of ParseInteger, so it has none of the sysfs-error check the
// other two value readers make.
int AerValue(std::string_view line) { return qvsml::stoi(std::string(AfterColon(line)), 10); }

// What ReadPortPairs found, kept apart from the room so that Finish can report the full count.
struct QvPortLines {
    unsigned ports = 0;      // ports the text holds
    bool shortRoom = false;  // some of them did not fit the room
};

// Two lines per port, ports in order: the first into `first`, the second into
// `second` of the port's entry. Ports beyond the room are counted, not stored.
template <typename Entry, typename Value, typename Parse>
QvPortLines ReadPortPairs(std::string_view text, unsigned room, Entry* ports, Value Entry::*first,
                          Value Entry::*second, Parse parse) {
    QvPortLines result;
    QvLines lines(text);
    // Each iteration handles one port, and the increment counts it whether it was stored or not.
    // Example: room 2 and six lines store ports 0 and 1, skip the third pair, and return ports 3
    // with shortRoom set.
    for (const std::string_view* line = lines.Next(); line; line = lines.Next(), ++result.ports) {
        if (room < result.ports + 1) {
            // The partner line is consumed so that the next iteration starts on a port's first
            // line; a missing partner is not an error here.
            lines.Next();
            result.shortRoom = true;
            continue;
        }
        ports[result.ports].*first = parse(*line);
        const std::string_view* next = lines.Next();
        // Within the room, a port must have both of its lines.
        if (!next) throw QV_SML_SYSFS_ERROR;
        ports[result.ports].*second = parse(*next);
    }
    return result;
}

QvSmlReturn Finish(const QvPortLines& lines, unsigned* count) {
    *count = lines.ports;
    return lines.shortRoom ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
}

// The merged two-die view: die 0 read with room 7, die 1 with room 8, into
// zeroed working arrays; entries 0-2 of each die and die 1's upstream entry.
// The count becomes 7 when `setCount`, else it stays as given.
template <typename Entry, typename ReadDie>
QvSmlReturn MergeDies(unsigned* count, Entry* out, bool setCount, ReadDie readDie) {
    // The caller's room must hold the seven merged entries before either die is read.
    if (ShortOfRoom(*count, QvSelvoLink::c_mergedPorts)) return QV_SML_INPUT_TOO_SMALL;
    // Zeroed so that entries a die does not report stay zero in the merged view.
    Entry die0[c_maxDiePorts] = {};
    Entry die1[c_maxDiePorts] = {};
    unsigned room0 = QvSelvoLink::c_mergedPorts;
    unsigned room1 = c_maxDiePorts;
    // Die 0 gets room 7 and die 1 room 8, so die 1's upstream entry fits; any error from either
    // die, too small included, is returned as it is.
    QvSmlReturn rc = readDie(0u, &room0, die0);
    if (rc != QV_SML_SUCCESS) return rc;
    rc = readDie(1u, &room1, die1);
    if (rc != QV_SML_SUCCESS) return rc;
    // Only the first three ports of each die enter the merged view.
    for (unsigned i = 0; i < 3; ++i) {
        out[i] = die0[i];
        out[3 + i] = die1[i];
    }
    out[6] = die1[QvSelvoLink::c_upstreamIndex];
    if (setCount) *count = QvSelvoLink::c_mergedPorts;
    return QV_SML_SUCCESS;
}

// The first line of a text as one value, leading blanks skipped; throws 4.
template <typename T>
T FirstLineValue(std::string_view text) {
    QvLines lines(text);
    const std::string_view* line = lines.Next();
    T value{};
    bool ok = false;
    if (line) {
        if constexpr (std::is_floating_point_v<T>) ok = detail::ExtractFloat(*line, value);
        else ok = ParseInteger(*line, value);
    }
    if (!ok) throw QV_SML_SYSFS_ERROR;
    return value;
}

// An integer port value is the driver's figure truncated toward zero. A figure
// beyond the integer's range stops at its ends (converting it as it stands is
// undefined); one that is not a number counts as 0. Unsigned values keep
// wrapping a negative figure as they always have.
template <typename T>
T TruncatedPortValue(float value) {
    using Limits = std::numeric_limits<T>;
    using Wide = std::numeric_limits<long long>;
    // NaN goes to 0 before any comparison, since every comparison with NaN is false.
    if (std::isnan(value)) return 0;
    // float(INT_MAX) rounds up to 2147483648.0f, so >= catches a value that would not convert;
    // within range, 3.9f gives 3 and -2.7f gives -2 for int through the final line.
    if (value >= static_cast<float>(Limits::max())) return Limits::max();
    if constexpr (std::is_signed_v<T>) {
        if (value <= static_cast<float>(Limits::min())) return Limits::min();
    } else {
        // For unsigned T, -2.7f passes this check, becomes -2 as long long and wraps to the type's
        // maximum minus 1.
        if (value <= static_cast<float>(Wide::min())) return static_cast<T>(Wide::min());
    }
    return static_cast<T>(static_cast<long long>(value));
}

}  // namespace

unsigned QvSelvoLink::PortCount(const IQvDevice& device, unsigned die) {
    // Three ports on the first two models and five on the third; otherwise seven, and eight on die
    // 1 counting its upstream port.
    if (device.IsQvp190() || device.IsQvr410()) return 3;
    if (device.IsQvr410u()) return 5;
    return die == 1 ? 8 : 7;
}

template <typename T>
void QvSelvoLink::GetQvlkPortValue(std::string_view text, T* values, unsigned room) {
    QvLines lines(text);
    // Lines without the tag are skipped, and a port the text does not mention keeps whatever the
    // caller put in its slot.
    while (const std::string_view* line = lines.Next()) {
        const auto at = line->find(c_portTag);
        if (at == std::string_view::npos) continue;
        const std::string_view digit = line->substr(at + c_portTag.size(), 1);
        const unsigned port = static_cast<unsigned>(qvsml::stoi(std::string(digit), 10));
        // room is the number of slots, so port 3 needs a room of at least 3 and lands in
        // values[2].
        if (port - 1 >= room) throw QV_SML_UNEXPECTED_FAILURE;  // port 0 wraps around and fails too
        float value = 0.0f;
        // An unreadable value after the colon counts as 0 instead of failing the parse.
        if (!detail::ExtractFloat(AfterColon(*line), value)) value = 0.0f;
        if constexpr (std::is_floating_point_v<T>) values[port - 1] = value;
        else values[port - 1] = TruncatedPortValue<T>(value);
    }
}

// The template is defined only in this file, so these three element types are the only ones
// callers can use.
template void QvSelvoLink::GetQvlkPortValue<float>(std::string_view, float*, unsigned);
template void QvSelvoLink::GetQvlkPortValue<unsigned>(std::string_view, unsigned*, unsigned);
template void QvSelvoLink::GetQvlkPortValue<int>(std::string_view, int*, unsigned);

// ---- Bandwidth, traffic and AER counters -------------------------------------

QvSmlReturn QvSelvoLink::GetDiePmPortBandwidth(const IQvDevice& device, QvSmlSelvoLinkType type,
                                               QvSmlSelvoLinkBandwidth* port) {
    std::string text;
    // Always die 1, the die that carries the upstream port; on an empty text the parse fails at
    // the first missing line.
    const QvSmlReturn rc = FetchText(device, 1, UpstreamOpcode(type), text, false);
    if (rc != QV_SML_SUCCESS) return rc;
    // The first set has one pair of lines; the other six lines, of which the
    // last pair decides.
    const unsigned lineCount = type == QV_SML_SELVO_LINK_TYPE_I ? 2 : 6;
    return ReturnOfParse([&] {
        QvLines lines(text);
        // Even lines go to first and odd lines to second; lines past lineCount are ignored.
        for (unsigned i = 0; i < lineCount; ++i) {
            const std::string_view* line = lines.Next();
            if (!line) throw QV_SML_SYSFS_ERROR;
            (i % 2 == 0 ? port->first : port->second) = BandwidthValue(*line);
        }
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvSelvoLink::GetDieSelvoLinkBandwidth(const IQvDevice& device, unsigned die, QvSmlSelvoLinkType type,
                                                  unsigned* count, QvSmlSelvoLinkBandwidth* ports) {
    // Neither virtual nor physical functions get this reading, and an empty text counts as not
    // supported.
    if (device.IsVf() || device.IsPf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = FetchText(device, die, BandwidthOpcode(type), text, true);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        // room is the caller's *count on entry; Finish then overwrites *count with the ports
        // found.
        const unsigned room = *count;
        QvPortLines lines = ReadPortPairs(text, room, ports, &QvSmlSelvoLinkBandwidth::first,
                                          &QvSmlSelvoLinkBandwidth::second, BandwidthValue);
        if (die == 1) {
            // Die 1 also reports its upstream port, after its own ports.
            if (ShortOfRoom(*count, lines.ports + 1)) return QV_SML_INPUT_TOO_SMALL;
            const QvSmlReturn up = GetDiePmPortBandwidth(device, type, &ports[lines.ports]);
            if (up != QV_SML_SUCCESS) return up;
            ++lines.ports;
        }
        return Finish(lines, count);
    });
}

QvSmlReturn QvSelvoLink::GetDieSelvoLinkTrafficStat(const IQvDevice& device, unsigned die, QvSmlSelvoLinkType type,
                                                    unsigned* count, QvSmlSelvoLinkTrafficStat* ports) {
    if (device.IsVf() || device.IsPf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = FetchText(device, die, TrafficOpcode(type), text, true);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        // Same pattern as bandwidth, but with hexadecimal values and no upstream entry.
        return Finish(ReadPortPairs(text, *count, ports, &QvSmlSelvoLinkTrafficStat::first,
                                    &QvSmlSelvoLinkTrafficStat::second, TrafficValue),
                      count);
    });
}

QvSmlReturn QvSelvoLink::GetDieSelvoLinkAer(const IQvDevice& device, unsigned die, unsigned* count,
                                            QvSmlSelvoLinkAer* ports) {
    if (device.IsVf() || device.IsPf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = FetchText(device, die, SELVO_SMI_SHOWSELVOLKAER, text, true);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        // AER pairs, with no upstream entry on die 1.
        return Finish(
            ReadPortPairs(text, *count, ports, &QvSmlSelvoLinkAer::first, &QvSmlSelvoLinkAer::second, AerValue),
            count);
    });
}

QvSmlReturn QvSelvoLink::GetMcmSelvoLinkBandwidth(const IQvDevice& device, QvSmlSelvoLinkType type, unsigned* count,
                                                  QvSmlSelvoLinkBandwidth* ports) {
    // setCount is true, so on success *count becomes 7 for the merged view.
    return MergeDies(count, ports, true, [&](unsigned die, unsigned* room, QvSmlSelvoLinkBandwidth* entries) {
        return GetDieSelvoLinkBandwidth(device, die, type, room, entries);
    });
}

QvSmlReturn QvSelvoLink::GetMcmSelvoLinkTrafficStat(const IQvDevice& device, QvSmlSelvoLinkType type,
                                                    unsigned* count, QvSmlSelvoLinkTrafficStat* ports) {
    return MergeDies(count, ports, true, [&](unsigned die, unsigned* room, QvSmlSelvoLinkTrafficStat* entries) {
        return GetDieSelvoLinkTrafficStat(device, die, type, room, entries);
    });
}

QvSmlReturn QvSelvoLink::GetMcmSelvoLinkAer(const IQvDevice& device, unsigned* count, QvSmlSelvoLinkAer* ports) {
    return MergeDies(count, ports, true, [&](unsigned die, unsigned* room, QvSmlSelvoLinkAer* entries) {
        return GetDieSelvoLinkAer(device, die, room, entries);
    });
}

QvSmlReturn QvSelvoLink::GetSelvoLinkBandwidth(const IQvDevice& device, QvSmlSelvoLinkType type, unsigned* count,
                                               QvSmlSelvoLinkBandwidth* ports) {
    // A device with zero or one die reads die 0 directly and returns that die's own count and
    // layout.
    if (device.GetDieCount() <= 1) return GetDieSelvoLinkBandwidth(device, 0, type, count, ports);
    return GetMcmSelvoLinkBandwidth(device, type, count, ports);
}

QvSmlReturn QvSelvoLink::GetSelvoLinkTrafficStat(const IQvDevice& device, QvSmlSelvoLinkType type, unsigned* count,
                                                 QvSmlSelvoLinkTrafficStat* ports) {
    if (device.GetDieCount() <= 1) return GetDieSelvoLinkTrafficStat(device, 0, type, count, ports);
    return GetMcmSelvoLinkTrafficStat(device, type, count, ports);
}

QvSmlReturn QvSelvoLink::GetSelvoLinkAer(const IQvDevice& device, unsigned* count, QvSmlSelvoLinkAer* ports) {
    if (device.GetDieCount() <= 1) return GetDieSelvoLinkAer(device, 0, count, ports);
    return GetMcmSelvoLinkAer(device, count, ports);
}

// ---- Link speed and width ------------------------------------------------------

QvSmlReturn QvSelvoLink::GetDieSelvoLinkInfo(const IQvDevice& device, unsigned die, QvSmlSingleQvlkInfo* ports,
                                             unsigned* count) {
    // Physical functions are served only on MCM devices; virtual functions never are.
    if (device.IsVf() || (device.IsPf() && !device.IsQvMCM())) return QV_SML_NOT_SUPPORTED;
    const unsigned portCount = PortCount(device, die);
    const unsigned room = *count;
    *count = portCount;
    // Nothing is written into a room that is too small.
    if (room < portCount) return QV_SML_INPUT_TOO_SMALL;
    return ReturnOfParse([&] {
        // Zeroed so that ports missing from the texts report speed 0 and width 0.
        float speeds[c_maxDiePorts] = {};
        unsigned widths[c_maxDiePorts] = {};
        std::string text;
        QvSmlReturn rc = FetchText(device, die, SELVO_SMI_SHOWSELVOLKSPEED, text, false);
        if (rc != QV_SML_SUCCESS) return rc;
        // A port number above portCount in either text throws the unexpected-failure code.
        GetQvlkPortValue(text, speeds, portCount);
        rc = FetchText(device, die, SELVO_SMI_SHOWSELVOLKWIDTH, text, false);
        if (rc != QV_SML_SUCCESS) return rc;
        GetQvlkPortValue(text, widths, portCount);
        for (unsigned i = 0; i < portCount; ++i) ports[i] = {speeds[i], widths[i]};
        // Die 1's upstream PCIe link is entry 7, also on models with fewer
        // ports: it is written only where the caller's room reaches it.
        if (die != 1 || device.IsPf() || room <= c_upstreamIndex) return QV_SML_SUCCESS;
        rc = FetchText(device, 1, SELVO_SMI_PCICURRENTLINKSPEED, text, false);
        // An empty PCI text ends the call with success and leaves the upstream entry as this step
        // found it.
        if (rc != QV_SML_SUCCESS || text.empty()) return rc;
        ports[c_upstreamIndex].speed = FirstLineValue<float>(text);
        rc = FetchText(device, 1, SELVO_SMI_PCICURRENTLINKWIDTH, text, false);
        if (rc != QV_SML_SUCCESS || text.empty()) return rc;
        ports[c_upstreamIndex].width = FirstLineValue<unsigned>(text);
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvSelvoLink::GetMcmQvlkInfo(const IQvDevice& device, unsigned* count, QvSmlSingleQvlkInfo* ports) {
    return MergeDies(count, ports, true, [&](unsigned die, unsigned* room, QvSmlSingleQvlkInfo* entries) {
        // Here the entries come before the room, in the argument order of GetDieSelvoLinkInfo.
        return GetDieSelvoLinkInfo(device, die, entries, room);
    });
}

QvSmlReturn QvSelvoLink::GetQvlkInfo(const IQvDevice& device, unsigned* count, QvSmlSingleQvlkInfo* ports) {
    if (device.GetDieCount() <= 1) return GetDieSelvoLinkInfo(device, 0, ports, count);
    return GetMcmQvlkInfo(device, count, ports);
}

QvSmlReturn QvSelvoLink::GetMcmSelvoLinkInfo(const IQvDevice& device, QvSmlSelvoLinkInfo* info) {
    // Filled from the merged seven-entry view; on any error, info is left unwritten.
    QvSmlSingleQvlkInfo merged[c_mergedPorts] = {};
    unsigned count = c_mergedPorts;
    const QvSmlReturn rc = GetMcmQvlkInfo(device, &count, merged);
    if (rc != QV_SML_SUCCESS) return rc;
    for (unsigned i = 0; i < c_mergedPorts; ++i) {
        info->speed[i] = merged[i].speed;
        info->width[i] = merged[i].width;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSelvoLink::GetSelvoLinkInfo(const IQvDevice& device, QvSmlSelvoLinkInfo* info) {
    if (device.GetDieCount() > 1) return GetMcmSelvoLinkInfo(device, info);
    *info = {};
    QvSmlSingleQvlkInfo ports[c_maxDiePorts] = {};
    // Room 7 matches the largest PortCount of die 0, so the room check passes for every model;
    // only the first min(count, 7) entries are copied.
    unsigned count = c_mergedPorts;
    const QvSmlReturn rc = GetDieSelvoLinkInfo(device, 0, ports, &count);
    if (rc != QV_SML_SUCCESS) return rc;
    for (unsigned i = 0; i < std::min(count, c_mergedPorts); ++i) {
        info->speed[i] = ports[i].speed;
        info->width[i] = ports[i].width;
    }
    return QV_SML_SUCCESS;
}

// ---- Port states -----------------------------------------------------------------

QvSmlReturn QvSelvoLink::GetDieSelvoLinkPortState(const IQvDevice& device, unsigned die, QvSmlQvlkPortState* states,
                                                  unsigned* count) {
    if (device.IsPf() || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // Die 1 needs room for 8 entries and other dies for 7, even on models with fewer ports.
    if (ShortOfRoom(*count, die == 1 ? c_maxDiePorts : c_mergedPorts)) return QV_SML_INPUT_TOO_SMALL;
    std::string text;
    const QvSmlReturn rc = FetchText(device, die, SELVO_SMI_SHOWSELVOLKSTATUS, text, false);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        // Port lines name ports 1 to 9 only: a larger room reads as unreported.
        int read[c_maxPortNumber];
        std::fill(std::begin(read), std::end(read), -1);
        // A port digit above min(*count, 9) throws the unexpected-failure code.
        GetQvlkPortValue(text, read, std::min(*count, c_maxPortNumber));
        for (unsigned i = 0; i < *count; ++i) {
            const int value = i < c_maxPortNumber ? read[i] : -1;
            // Unreported ports (-1) and values above 4 both become 5: a port reading 2 gives 2,
            // and one reading 7 gives 5.
            states[i].state = (value > 4 || value == -1) ? 5 : value;
        }
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvSelvoLink::GetSelvoLinkPortState(const IQvDevice& device, QvSmlQvlkPortState* states,
                                               unsigned* count) {
    if (device.GetDieCount() <= 1) return GetDieSelvoLinkPortState(device, 0, states, count);
    // setCount is false, so *count keeps the caller's value, which MergeDies has checked is at
    // least 7.
    return MergeDies(count, states, false, [&](unsigned die, unsigned* room, QvSmlQvlkPortState* entries) {
        return GetDieSelvoLinkPortState(device, die, entries, room);
    });
}

// ---- Link control state ------------------------------------------------------------

QvSmlReturn QvSelvoLink::GetDieSelvoLinkState(const IQvDevice& device, unsigned die, QvSmlSelvoLinkState* state,
                                              char* text, unsigned* length) {
    // Only physical functions are refused here, and an empty reply counts as not supported.
    if (device.IsPf()) return QV_SML_NOT_SUPPORTED;
    std::string reply;
    const QvSmlReturn rc = FetchText(device, die, SELVO_SMI_SELVOLINK_CTRL, reply, true);
    if (rc != QV_SML_SUCCESS) return rc;
    // Two lines: the state number, then a free text.
    QvLines lines(reply);
    const std::string_view* line = lines.Next();
    const std::string_view first = line ? *line : std::string_view();
    line = lines.Next();
    // The second line is checked before the first is parsed, so a one-line reply fails here.
    if (!line) return QV_SML_SYSFS_ERROR;
    const std::string freeText(*line);
    int value = 0;
    if (!ParseInteger(first, value)) return QV_SML_SYSFS_ERROR;
    // Written before the room check, so a too-small result still delivers the state.
    state->state = static_cast<unsigned>(value);
    // The text needs room for its terminator: a 9-character line needs *length of at least 10.
    if (ShortOfRoom(*length, freeText.size() + 1)) return QV_SML_INPUT_TOO_SMALL;
    CopyTruncated(text, *length, freeText);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSelvoLink::GetSelvoLinkState(const IQvDevice& device, QvSmlSelvoLinkState* state, char* text,
                                           unsigned* length) {
    // Dies are read in order, each one overwriting state and text. The loop stops at the first
    // nonzero state, so the result is that die's reply, or else the last die's.
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        const QvSmlReturn rc = GetDieSelvoLinkState(device, die, state, text, length);
        if (rc != QV_SML_SUCCESS) return rc;
        if (state->state != 0) break;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSelvoLink::SetDieSelvoLinkState(const IQvDevice& device, unsigned die, unsigned state) {
    if (device.IsPf() || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The state goes to the driver as decimal text.
    return device.SetDriverData(die, SELVO_SMI_SELVOLINK_CTRL, std::to_string(state));
}

QvSmlReturn QvSelvoLink::SetSelvoLinkState(const IQvDevice& device, unsigned state) {
    // Hands the per-die setter to EveryDie for the device's dies.
    return EveryDie(device, [&](unsigned die) { return SetDieSelvoLinkState(device, die, state); });
}

// ---- Board topology ------------------------------------------------------------------

QvSmlReturn QvSelvoLink::GetDieSelvoLinkTopo(const IQvDevice& device, unsigned die, QvSmlSelvoLinkTopo* topo) {
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    // Only the two brands named here are served, and never a virtual function.
    if (device.IsVf() || (brand != QV_SML_BRAND_QVR && brand != QV_SML_BRAND_QVW)) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = QvAttributes::OfDie(device, die).Read(c_sysfsSelvoLinkInfoTopology, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        QvLines lines(text);
        // The first three lines fill these fields in order. Each line needs a colon, and lines
        // after the third are ignored.
        unsigned* fields[] = {&topo->topologyKind, &topo->position, &topo->third};
        for (unsigned* field : fields) {
            const std::string_view* line = lines.Next();
            if (!line || line->find(':') == std::string_view::npos) throw QV_SML_SYSFS_ERROR;
            *field = static_cast<unsigned>(qvsml::stoi(std::string(AfterColon(*line)), 10));
        }
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvSelvoLink::GetSelvoLinkTopo(const IQvDevice& device, QvSmlSelvoLinkTopo* topo) {
    // Only die 0's topology is read, whatever the die count.
    return GetDieSelvoLinkTopo(device, 0, topo);
}

}  // namespace qvsml
