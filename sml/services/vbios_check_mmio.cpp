/*
 * Decides whether the host's PCI root windows leave room for the VF BARs of every GPU. ParseIomem
 * walks an iomem listing. Each top-level "PCI Bus" range opens a window whose free bytes start at
 * its size, and each nested resource shrinks that figure unless it is a GPU of the set or another
 * "PCI Bus" range. CheckMmio counts how many GPUs, each needing the checked device's size, fit
 * wholly into each window, and compares the total with the number of GPUs.
 */
#include "sml/services/vbios_check_mmio.h"

#include <charconv>
#include <utility>

#include "qvsml/pci_address.h"
#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/host_file.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_scan.h"

namespace qvsml {

namespace {

constexpr const char* c_sysfsSriovTotalVfs = "sriov_totalvfs";
constexpr const char* c_sysfsIsaVersion = "showisaversion";
constexpr std::string_view c_pciBus = "PCI Bus";
constexpr std::uint64_t c_needIsa15 = 0x3000000000ULL;  // 192 GiB
constexpr std::uint64_t c_needOther = 0x5000000000ULL;  // 320 GiB

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// One hexadecimal number at the front of text (consumed); false when there is
// none or it does not fit 64 bits.
bool TakeHex(std::string_view& text, std::uint64_t& value) {
    std::size_t n = 0;
    while (n < text.size() && IsHex(text[n])) ++n;
    if (n == 0) return false;
    // from_chars reports result_out_of_range for a value wider than 64 bits, so 17 significant hex
    // digits fail instead of wrapping.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value, 16);
    if (ec != std::errc() || end != text.data() + n) return false;
    text.remove_prefix(n);
    return true;
}

// "start-end : name" (blanks around the colon optional; the name may be
// empty but holds no line break); false for any other line.
bool ParseRange(std::string_view line, std::uint64_t& start, std::uint64_t& end, std::string_view& name) {
    // The caller must strip leading blanks first, because TakeHex needs a digit at the front. For
    // example, "00001000-00001fff : Reserved" gives start 0x1000, end 0x1fff and name "Reserved".
    if (!TakeHex(line, start) || line.empty() || line.front() != '-') return false;
    line.remove_prefix(1);
    if (!TakeHex(line, end)) return false;
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() != ':') return false;
    line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    if (line.find('\r') != std::string_view::npos) return false;
    name = line;
    return true;
}

}  // namespace

QvVbiosCheckMmio::QvVbiosCheckMmio(std::string iomemPath, std::set<std::string> bdfs)
    : m_iomemPath(std::move(iomemPath)), m_bdfs(std::move(bdfs)) {}

std::uint64_t QvVbiosCheckMmio::GetVbiosNeedSize(const std::string& bdf) {
    int isa = 0;
    const std::optional<QvAttributes> dir = QvAttributes::OfPciAddress(bdf);
    // A missing PCI directory, or an unreadable or unparsable ISA file, leaves isa at 0, which
    // selects the larger need.
    if (!dir || dir->Below("smi").Read(c_sysfsIsaVersion, ExtractValueStrByColon, isa) != QV_SML_SUCCESS) isa = 0;
    return isa == 15 ? c_needIsa15 : c_needOther;
}

std::map<std::string, RcAddress> QvVbiosCheckMmio::ParseIomem(std::string_view text,
                                                              const std::set<std::string>& bdfs) {
    std::map<std::string, RcAddress> windows;
    std::string name;
    std::uint64_t freeBytes = 0;
    bool window = false;
    const auto save = [&] {
        // Windows with the same name are merged by adding their free bytes.
        if (window) windows[name].freeBytes += freeBytes;
    };
    QvLines lines(text);
    while (const std::string_view* next = lines.Next()) {
        std::string_view line = *next;
        // A blank line is not top-level, so it does not close the current window.
        const bool topLevel = !line.empty() && line.front() != ' ' && line.front() != '\t';
        if (topLevel) {
            save();
            name.clear();
            freeBytes = 0;
            window = line.find(c_pciBus) != std::string_view::npos;
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::uint64_t start = 0, end = 0;
        std::string_view entry;
        if (!ParseRange(line, start, end, entry)) continue;
        // Ranges are inclusive: 0x1000-0x1fff is 0x1000 bytes.
        const std::uint64_t size = end - start + 1;
        if (topLevel) {
            name.assign(entry);
            freeBytes = size;
        } else if (bdfs.count(std::string(entry)) == 0 && entry.find(c_pciBus) == std::string_view::npos) {
            // Nested resources may add up to more than their window (a resource
            // inside another is counted for each line): the window then has no
            // room left, never a wrapped-around huge number.
            freeBytes = size >= freeBytes ? 0 : freeBytes - size;
        }
    }
    save();
    return windows;
}

QvSmlReturn QvVbiosCheckMmio::CheckMmio(const QvSmlDeviceInfo& info) {
    const std::string bdf = info.bdfId;
    const std::optional<QvAttributes> dir = QvAttributes::OfPciAddress(bdf);
    if (!dir) return QV_SML_INVALID_INPUT;
    QvSystemManager* registry = QvSystemManager::GetInstance();
    // Returns success early, without a check, when the registry reports PF devices or when
    // sriov_totalvfs can be read.
    if (registry->GetPfDeviceCount() != 0) return QV_SML_SUCCESS;
    std::string sriov;
    if (dir->Read(c_sysfsSriovTotalVfs, sriov) == QV_SML_SUCCESS) return QV_SML_SUCCESS;

    const std::uint64_t need = GetVbiosNeedSize(bdf);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Filled once, under the lock, from every device the registry lists, so later calls reuse the
    // same set.
    if (m_bdfs.empty()) {
        const unsigned count = registry->GetAvailableDeviceCount();
        for (unsigned i = 0; i < count; ++i) m_bdfs.insert(registry->GetBdfIdByDeviceId(i));
    }
    std::string iomem;
    // An unreadable iomem file yields no windows and capacity 0, which reports insufficient space
    // for any non-empty set.
    if (ReadHostFile(m_iomemPath, iomem) != QV_SML_SUCCESS) iomem.clear();
    std::uint64_t capacity = 0;
    // The integer division per window means one GPU never spans two windows. For example, two
    // windows with 300 GiB free each and a need of 192 GiB hold 1 + 1 = 2 GPUs, not 600 / 192 = 3.
    for (const auto& [windowName, window] : ParseIomem(iomem, m_bdfs)) capacity += window.freeBytes / need;
    return capacity < m_bdfs.size() ? QV_SML_MMIO_SPACE_INSUFFICIENT : QV_SML_SUCCESS;
}

}  // namespace qvsml
