/*
 * Collects advice on host settings by reading sysfs, procfs, the grub defaults file and lspci
 * output, mapping each file path through qvsml::HostPath. Check clears m_lines and then runs the
 * three checks in order, so each call starts afresh. Each check appends at most one advice line;
 * GetCpuDirs can add an error line as well.
 */
#include "tool/run/host_advice.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string_view>

#include "qvsml/host_root.h"
#include "tool/run/program.h"

namespace qvdiag {

namespace {

// The trailing slash lets entry names be appended directly.
const std::string c_cpuPath = "/sys/devices/system/cpu/";
const std::string c_iommuAdvice =
    "Iommu is enabled, *Suggest: disable iommu for performance test\n"
    "1. vi /etc/default/grub\n"
    "2. edit the file, iommu=off\n"
    "3. update-grub\n"
    "4. reboot";

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A kernel command line whose every IOMMU word turns it off (iommu=off,
// intel_iommu=off, amd_iommu=off).
bool IommuExplicitlyOff(std::string_view line) {
    // Stays false unless an IOMMU word is seen, so a line with no such word is not "off". Any
    // IOMMU word other than the three off values returns false at once: "ro intel_iommu=off
    // iommu=pt" sets off on the first and returns false on the second.
    bool off = false;
    while (!line.empty()) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const size_t end = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, end);
        // The rest keeps its leading blank, which the next pass skips.
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        if (word.find("iommu") == std::string_view::npos) continue;
        if (word != "iommu=off" && word != "intel_iommu=off" && word != "amd_iommu=off") return false;
        off = true;
    }
    return off;
}

}  // namespace

std::vector<QvDiagAdviceLine> QvHostAdvice::Check() {
    m_lines.clear();
    CheckCpuFreqScalingGovernor();
    CheckIommu();
    CheckPcieAcs();
    return m_lines;
}

std::vector<std::string> QvHostAdvice::GetCpuDirs() {
    std::vector<std::string> dirs;
    // closedir runs when folder leaves scope, on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(qvsml::HostPath(c_cpuPath).c_str()), closedir);
    if (!folder) {
        m_lines.push_back({true, "Error: get cpu directory failed."});
        return dirs;
    }
    while (dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        // Keeps every folder whose name begins with cpu, such as cpu0, not only numbered ones.
        if (!StartsWith(name, "cpu")) continue;
        struct stat st {};
        // The stored path is the unmapped one; readers pass it through HostPath again.
        if (stat(qvsml::HostPath(c_cpuPath + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        dirs.push_back(c_cpuPath + name);
    }
    return dirs;
}

// A missing or empty file gives an empty string, which never matches powersave.
std::string QvHostAdvice::GetScalingGovernor(const std::string& path) {
    std::ifstream file(qvsml::HostPath(path));
    std::string line;
    if (file) std::getline(file, line);
    return line;
}

void QvHostAdvice::CheckCpuFreqScalingGovernor() {
    for (const std::string& dir : GetCpuDirs()) {
        // Only the first cpu folder in readdir order that is in powersave is reported.
        if (GetScalingGovernor(dir + "/cpufreq/scaling_governor") != "powersave") continue;
        Advise(dir + " powersave\n*Suggest: sudo cpufreq-set -g performance");
        return;
    }
}

// The running kernel's command line decides whenever it mentions iommu: advice unless every iommu
// word is an off value, and grub is then not read. Only when no command-line line mentions iommu
// does grub get searched for an uncommented iommu=on or iommu=pt. intel_iommu=on matches there,
// since it contains iommu=on.
void QvHostAdvice::CheckIommu() {
    std::ifstream cmdline(qvsml::HostPath("/proc/cmdline"));
    std::string line;
    while (std::getline(cmdline, line)) {
        if (line.find("iommu") == std::string::npos) continue;
        if (!IommuExplicitlyOff(line)) Advise(line + "\n" + c_iommuAdvice);
        return;
    }
    std::ifstream grub(qvsml::HostPath("/etc/default/grub"));
    while (std::getline(grub, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '#') continue;
        if (line.find("iommu=on") == std::string::npos && line.find("iommu=pt") == std::string::npos) continue;
        Advise(line + "\n" + c_iommuAdvice);
        return;
    }
}

unsigned QvHostAdvice::CountAcsSourceValid(const std::string& lspciOutput) {
    // Matches of "ACSCtl:\s+SrcValid\+" within a line.
    const std::string_view text(lspciOutput);
    const std::string_view label = "ACSCtl:", value = "SrcValid+";
    unsigned count = 0;
    // The blank set leaves out the newline, so the label and SrcValid+ must sit on the same line.
    // "ACSCtl:\tSrcValid+" counts; "ACSCtl:SrcValid+" does not.
    for (size_t at = text.find(label); at != std::string_view::npos; at = text.find(label, at + 1)) {
        size_t next = at + label.size();
        const size_t blanks = text.find_first_not_of(" \t\r\f\v", next);
        // blanks == next means nothing blank follows the label.
        if (blanks == std::string_view::npos || blanks == next) continue;
        if (text.substr(blanks, value.size()) == value) ++count;
    }
    return count;
}

void QvHostAdvice::CheckPcieAcs() {
    // Without lspci there is nothing to count and nothing to say.
    QvProgramResult lspci = RunProgram({"lspci", "-vvv"});
    if (!lspci.started) return;
    // Only more than one match gives advice, so a single port with SrcValid+ is not reported.
    if (CountAcsSourceValid(lspci.out) > 1) Advise("PCIe ACS is enabled, suggest: use BMC/BIOS to disable PCIe ACS");
}

}  // namespace qvdiag
