/*
 * Defines the shared texts and tables declared in tool/constants.h, each built once during static
 * initialisation. Both default configurations come from one JSON template that differs only in its
 * selvolink bandwidths. The PCIe counter table is expanded from a short list of groups into one
 * row per named event.
 */
#include "tool/constants.h"

namespace qvdiag {

const std::string c_formalName = "Selvo Diagnostic Tool";
const std::string c_cliVersion = "2.2.12";
const std::string c_indexDescribe =
    "Target specific devices. Multiple devices can be combined as '0,1,5', '0-2' '0-4,6', all";

const std::unordered_map<int, std::string> s_levelNameMap = {
    {0, "INFO"}, {1, "CAUTION"}, {2, "WARNING"}, {3, "CRITICAL"}};

namespace {

// Every key written here is one the config reader asks for, so a file made from it draws no
// unknown-key warning. Because it gives no *_slave members, reading it derives them: bw_h2d_slave
// = 47000 / 2 - 2000 = 21500, bw_d2h_slave = 52000 and bw_h2d_d2h_slave = 77000 / 2 = 38500.
std::string DiagConfigTemplate(int qvlkUni, int qvlkBi) {
    return "{\n"
           "    \"pcie\": {\n"
           "        \"speed\": 32,\n"
           "        \"width\": 16,\n"
           "        \"bw_h2d\": 47000,\n"
           "        \"bw_d2h\": 52000,\n"
           "        \"bw_h2d_d2h\": 77000,\n"
           "        \"bw_uni_p2p\": 36000,\n"
           "        \"bw_bi_p2p\": 73000\n"
           "    },\n"
           "    \"selvolink\": {\n"
           "        \"bw_uni_p2p\": " + std::to_string(qvlkUni) + ",\n"
           "        \"bw_bi_p2p\": " + std::to_string(qvlkBi) + "\n"
           "    },\n"
           "    \"memorytest\": {\n"
           "        \"test_indexes\": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10],\n"
           "        \"mc_stress_cycles\": 20\n"
           "    },\n"
           "    \"stress\": {\n"
           "        \"runtime\":300,\n"
           "        \"cpu_stress_enable\":1,\n"
           "        \"d2d_stress_enable\":1\n"
           "    }\n"
           "}";
}

std::vector<QvPciEventCounter> PciEvents() {
    // Each row of a group takes the group's number, lane count and counter width. Its names take
    // consecutive event numbers, starting at firstEvent.
    struct Group {
        unsigned group, firstEvent, lanes, width;
        std::vector<const char*> names;
    };
    // Group 1 starts at event 5, so its six names become events 5 through 10; every other group
    // starts at 0. The name counts 11+6+8+6+2+14+7+24 add up to the 78 rows the header promises,
    // so adding or removing a name changes that count.
    const Group groups[] = {
        {0, 0, 16, 4,
         {"EBUF Overflow", "EBUF Under-run", "Decode Error", "Running Disparity Error",
          "SKP OS Parity Error (Gen3 Only)", "SYNC Header Error (Gen3 or greater)",
          "Rx Valid de-assertion", "CTL SKP OS Parity Error (Gen4)",
          "1st Retimer Parity Error (Gen4)", "2nd Retimer Parity Error (Gen4)",
          "Margin CRC and Parity Error (Gen4)"}},
        {1, 5, 1, 8,
         {"Detect EI Infer", "Receiver Error", "Rx Recovery Request", "N_FTS Timeout Timeout",
          "Framing Error (Gen3)", "Deskew Error"}},
        {2, 0, 1, 8,
         {"BAD TLP", "LCRC Error", "BAD DLLP", "Replay Number Rollover", "Replay Timeout",
          "Rx Nak DLLP", "Tx Nak DLLP", "Retry TLP"}},
        {3, 0, 1, 8,
         {"FC Timeout", "Poisoned TLP", "ECRC Error", "Unsupported Request", "Completer Abort",
          "Completion Timeout"}},
        {4, 0, 16, 4, {"EBUF SKP Add", "EBUF SKP Del"}},
        {5, 0, 1, 32,
         {"L0 to Recovery Entry", "L1 to Recovery Entry", "Tx L0s Entry", "Rx L0s Entry",
          "ASPM L1 reject", "L1 Entry", "L1 CPM", "L1.1 Entry", "L1.2 Entry", "L1 short duration",
          "L1.2 abort", "L2 Entry", "Speed Change", "Link width Change"}},
        {6, 0, 1, 32,
         {"Tx Ack DLLP", "Tx Update FC DLLP", "Rx Ack DLLP", "Rx Update FC DLLP",
          "Rx Nullified TLP", "Tx Nullified TLP", "Rx Duplicate TLP"}},
        {7, 0, 1, 32,
         {"Tx Memory Write", "Tx Memory Read", "Tx Configuration Write", "Tx Configuration Read",
          "Tx IO Write", "Tx IO Read", "Tx Completion without data", "Tx Completion w data",
          "Tx Message TLP", "Tx Atomic", "Tx TLP with Prefix", "Rx Memory Write", "Rx Memory Read",
          "Rx Configuration Write", "Rx Configuration Read", "Rx IO Write", "Rx IO Read",
          "Rx Completion without data", "Rx Completion w data", "Rx Message TLP", "Rx Atomic",
          "Rx TLP with Prefix", "Tx CCIX TLP", "Rx CCIX TLP"}},
    };
    std::vector<QvPciEventCounter> rows;
    // Rows are appended in list order, group by group. The event counter restarts from firstEvent
    // in each group, so reordering groups or names changes the row layout.
    for (const Group& g : groups) {
        unsigned event = g.firstEvent;
        for (const char* name : g.names) rows.push_back({g.group, event++, g.lanes, g.width, name});
    }
    return rows;
}

}  // namespace

// Only the selvolink uni/bi figures differ between the two: 49000/90000 against 18000/36000. Every
// other threshold is the template's fixed text.
const std::string c_defaultDiagConfig = DiagConfigTemplate(49000, 90000);
const std::string c_defaultDiagConfig_qvlk_x8 = DiagConfigTemplate(18000, 36000);

// The same code can name a different boot step in each map. A status must be looked up in the map
// of its own firmware generation.
const std::unordered_map<unsigned, std::string> s_smp0StatusMap1 = {
    {0x1000, "VBIOS.Invalid"},    {0x1001, "Boot.Fail.Hash"},   {0x1002, "Boot.Fail.Sign"},
    {0x1003, "Boot.Pass.Hash"},   {0x1004, "Boot.Pass.Sign"},   {0x2000, "Firmware.Start"},
    {0x2001, "Init.Flash.Check"}, {0x2002, "Init.QSFP.Config"}, {0x2003, "Init.mGPU.Config"},
    {0x2004, "Init.CLK.Config"},  {0x2005, "Init.HBM.Config"},  {0x3000, "Init.All.Finish"}};

const std::unordered_map<unsigned, std::string> s_smp0StatusMap2 = {
    {0x1000, "VBIOS.Invalid"},    {0x1001, "Boot.Fail.Hash"},    {0x1002, "Boot.Fail.Sign"},
    {0x1003, "Boot.Pass.Hash"},   {0x1004, "Boot.Pass.Sign"},    {0x2000, "Firmware.Start"},
    {0x2001, "Init.Flash.Check"}, {0x2002, "Init.mGPU.Configs"}, {0x2003, "Init.CLK.Config"},
    {0x2004, "Init.HBM.Config"},  {0x2005, "Init.Handshake"},    {0x3000, "Init.All.Finish"}};

// Filled by one call to PciEvents while this file's globals are initialised.
const std::vector<QvPciEventCounter> s_pciEvents = PciEvents();

}  // namespace qvdiag
