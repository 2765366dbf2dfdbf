/*
 * Lists devices, reads event counters and checks one device's registers. Check runs Init (root,
 * library start, id sets, device map, address check), then GetBar5Addr from lspci, and only after
 * both succeed the readers. Every register access goes through ReadRegister or WriteRegister,
 * which use busybox devmem or a one-page /dev/mem mapping, chosen once by DetectDevmemBackend. A
 * window read first writes a window address to one BAR5 register and then reads the data register.
 * Error lines collect in m_err, and any failed access sets m_failed, which Check folds into its
 * result.
 */
#include "tool/run/register.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <sstream>
#include <string_view>

#include "qvsml/host_root.h"
#include "qvsml/pci_address.h"
#include "tool/constants.h"
#include "tool/run/program.h"

namespace qvdiag {

namespace {

// Offsets from the BAR5 base.
constexpr uint64_t c_windowAddressReg = 0x3FF8;  // 64-bit, takes a window address
constexpr uint64_t c_windowDataReg = 0x3FE0;     // 32-bit, consecutive reads give consecutive words
constexpr uint64_t c_smp0StatusReg = 0x78904;
constexpr uint64_t c_fwVersionReg = 0x78B50;
// Firmware versions above this use the second boot-state table.
constexpr uint32_t c_smp0TableSwitch = 0x107FFFF;
// Window addresses.
constexpr uint64_t c_pcieLinkStatus = 0x10C0080;
constexpr uint64_t c_qvlkLinkStatus = 0x12C0080;
constexpr uint64_t c_qvlkStride = 0x200000;
constexpr unsigned c_qvlkPorts = 7;
constexpr uint64_t c_vbiosHeader = 0x4000078;
constexpr uint64_t c_vbiosBase = 0x4000000;
constexpr uint64_t c_vbiosBuild = 0x4000014;
constexpr uint64_t c_vbiosName = 0x40000E0;
// Event-counter controllers: 0 PCIe, 1..7 interconnect ports.
constexpr unsigned c_eventControllers = 8;
// The ISA version CheckIsQvr410 compares against; GetControlReg then gives such a device
// controllers 1..3 only.
constexpr int c_qvr410Isa = 15;

// A whole text as one hexadecimal number ("0x" and surrounding blanks allowed).
std::optional<uint64_t> ParseHex(std::string_view text, unsigned maxDigits) {
    const char* blanks = " \t\r\n";
    // Empty or all-blank text fails here; otherwise a last non-blank character also exists, so the
    // substring keeps exactly the non-blank span.
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // The prefix is dropped only when a digit follows: "0x" alone stays, and from_chars then stops
    // after the 0, so it fails below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // maxDigits bounds the width, 8 for a 32-bit register reading and 16 for a BAR address, so the
    // value always fits uint64_t.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Any character from_chars cannot take, such as a blank inside "1f g", fails the whole text
    // rather than leaving a partial number.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A fixed-size text field of a library record, up to its NUL or its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    // strnlen stops at N, so a field that fills its array without a NUL is still read within
    // bounds.
    return std::string(field, strnlen(field, N));
}

// Closes a descriptor when it leaves scope.
struct QvFdCloser {
    int fd;
    // A descriptor of -1 means nothing was opened, so nothing is closed.
    ~QvFdCloser() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

QvDiagRegister::QvDiagRegister(const std::string& bdf) : m_bdf(bdf) {}

std::optional<uint64_t> QvDiagRegister::ParseBar5Addr(const std::string& lspciOutput) {
    std::string_view rest(lspciOutput);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Only lines of a 1 MiB region are considered; every other line, the device header
        // included, is skipped.
        if (line.find("size=1M") == std::string_view::npos) continue;
        // The third blank-separated field: "Memory at <address> (...) [size=1M]".
        std::string_view field;
        // Three fields are taken in turn: "\tMemory at f0000000 (64-bit, non-prefetchable)
        // [size=1M]" yields Memory, at, f0000000; a line with fewer fields leaves field empty.
        for (int i = 0; i < 3; ++i) {
            size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) {
                field = {};
                break;
            }
            line.remove_prefix(start);
            size_t stop = line.find_first_of(" \t");
            field = line.substr(0, stop);
            line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
        }
        // A third field that is not hex of at most 16 digits moves on to the next 1 MiB line
        // instead of ending the search.
        if (auto address = ParseHex(field, 16)) return address;
    }
    return std::nullopt;
}

unsigned QvDiagRegister::GetOffset(unsigned v) {
    unsigned digits = 0;
    // One hex digit is shifted out per step: 0x1C gives 2 digits and so 8, while 0 gives 0.
    for (; v != 0; v >>= 4) ++digits;
    return 4 * digits;
}

// ---------------------------------------------------------------------------
// Device list and identity

void QvDiagRegister::ConstructIdSet() {
    m_deviceIds.clear();
    // Full devices take ids 0..count-1; a count of zero or below adds none.
    int count = qvSmlGetDeviceCount();
    for (int id = 0; id < count; ++id) m_deviceIds.insert(id);
    int pfCount = qvSmlGetPfDeviceCount();
    // Devices of the second count take ids from 100 on.
    for (int id = 100; id < 100 + pfCount; ++id) m_deviceIds.insert(id);
}

void QvDiagRegister::ConstructLimitedIdSet() {
    m_limitedDeviceIds.clear();
    QvSmlVirtualDeviceIds ids{};
    // On a failed query the set stays empty, as it was cleared above.
    if (qvSmlGetAllLimitedDevices(&ids) != QV_SML_SUCCESS) return;
    // Bounded by both the reported count and the array size, so no entry past the array is ever
    // read.
    for (int i = 0; i < ids.count && i < QV_SML_MAX_VIRTUAL_DEVICES; ++i)
        m_limitedDeviceIds.insert(static_cast<int>(ids.ids[i]));
}

void QvDiagRegister::GetAllDevices() {
    for (int id : m_deviceIds) {
        // Each record starts zeroed and the call's result is not checked, so every id gets a map
        // entry either way.
        QvSmlDeviceInfo info{};
        qvSmlGetDeviceInfo(static_cast<unsigned>(id), &info);
        m_deviceMap[id] = info;
    }
    for (int id : m_limitedDeviceIds) {
        QvSmlDeviceInfo info{};
        // An id present in both sets keeps the limited record, which is written second.
        qvSmlGetLimitedDeviceInfo(static_cast<unsigned>(id), &info);
        m_deviceMap[id] = info;
    }
}

bool QvDiagRegister::CheckIsMiniDriver(unsigned id) {
    // Only a limited device can qualify; for it a successful power-state query decides.
    if (!m_limitedDeviceIds.count(static_cast<int>(id))) return false;
    QvSmlPciPowerState state{};
    return qvSmlGetPciPowerState(id, &state) == QV_SML_SUCCESS;
}

bool QvDiagRegister::CheckIsQvr410(int id) {
    int isa = 0;
    // A failed ISA query counts as a different model.
    return qvSmlGetDeviceIsaVersion(static_cast<unsigned>(id), &isa) == QV_SML_SUCCESS && isa == c_qvr410Isa;
}

std::vector<QvDiagListedDevice> QvDiagRegister::ListAllDevices() {
    std::vector<QvDiagListedDevice> devices;
    for (int id : m_deviceIds) {
        QvDiagListedDevice device;
        // A full device whose info cannot be read is left out of the list.
        if (qvSmlGetDeviceInfo(static_cast<unsigned>(id), &device.info) != QV_SML_SUCCESS) continue;
        int state = 0;
        qvSmlGetDeviceState(static_cast<unsigned>(id), &state);
        // state starts at 0; a nonzero state marks the device available.
        device.available = state != 0;
        devices.push_back(device);
    }
    for (int id : m_limitedDeviceIds) {
        QvDiagListedDevice device;
        if (qvSmlGetLimitedDeviceInfo(static_cast<unsigned>(id), &device.info) != QV_SML_SUCCESS) continue;
        // Limited devices get vbiosUpdate from CheckIsMiniDriver; available is not set for them
        // here.
        device.vbiosUpdate = CheckIsMiniDriver(static_cast<unsigned>(id));
        devices.push_back(device);
    }
    return devices;
}

QvDiagDeviceList QvDiagRegister::List() {
    // The library is started before the id sets, whose counts come from it; unlike Init, no root
    // check is made and m_deviceMap is not filled, since ListAllDevices queries each id itself.
    qvSmlInit();
    ConstructIdSet();
    ConstructLimitedIdSet();
    return {ListAllDevices(), qvsml::HostRootPrefix()};
}

// ---------------------------------------------------------------------------
// Event counters

uint64_t QvDiagRegister::GetControlReg(int id, unsigned index) {
    // Controller 0 has one fixed selector on every model.
    if (index == 0) return 0x10C02C8;
    if (index >= c_eventControllers) return 0;
    // On a QVR410, index 2 gives 0x10C01F8 + 2 x 0x200000 = 0x14C01F8, and indices 4..7 give 0.
    if (CheckIsQvr410(id)) return index <= 3 ? 0x10C01F8 + index * c_qvlkStride : 0;
    // On other models, index 2 gives 0x10C0238 + 0x400000 = 0x14C0238.
    return 0x10C0238 + index * c_qvlkStride;
}

std::vector<unsigned> QvDiagRegister::GetEventsRegValue(int id) {
    std::vector<unsigned> values;
    const unsigned uid = static_cast<unsigned>(id);
    // Each controller, row and lane yields one entry even when there is no controller, so the
    // layout depends only on s_pciEvents and two readings compare entry by entry.
    for (unsigned index = 0; index < c_eventControllers; ++index) {
        const uint64_t control = GetControlReg(id, index);
        for (const QvPciEventCounter& row : s_pciEvents) {
            for (unsigned lane = 0; lane < row.lanes; ++lane) {
                unsigned value = 0;
                if (control != 0) {
                    // Group, event and lane are masked into bits 24..27, 16..23 and 8..11 above a
                    // low byte of 0x1C: group 1, event 2, lane 0 gives 0x0102001C.
                    const unsigned f = ((row.group << 24) & 0xF000000) | ((row.event << 16) & 0xFF0000) |
                                       ((lane << 8) & 0xF00) | 0x1C;
                    // An 8 is placed just above f's highest digit: 0x0102001C has 7 digits, so 8
                    // << 28 gives 0x8102001C, and 0x1C gives 0x81C. The masks cap f at 7 digits,
                    // so the shift never reaches 32.
                    const unsigned word = f | (8u << GetOffset(f));
                    // A count of 1 asks for one word, read from control + 4 after the selector
                    // write; value stays 0 if either call fails.
                    unsigned read = 0, count = 1;
                    if (qvSmlSetRegisterData(uid, control, word) == QV_SML_SUCCESS &&
                        qvSmlGetRegisterData(uid, control + 4, &read, &count) == QV_SML_SUCCESS)
                        value = read;
                }
                values.push_back(value);
            }
        }
    }
    return values;
}

// ---------------------------------------------------------------------------
// --check

bool QvDiagRegister::Init() {
    // Returns true to stop: without root the check ends with an error line before the library is
    // touched.
    if (geteuid() != 0) {
        m_err << "Error: need root privilege" << std::endl;
        return true;
    }
    // The backend is chosen before any register access, since ReadRegister and WriteRegister
    // branch on m_busybox.
    DetectDevmemBackend();
    qvSmlInit();
    ConstructIdSet();
    ConstructLimitedIdSet();
    // m_deviceMap must be filled before CheckBdfId, which searches it.
    GetAllDevices();
    if (CheckBdfId()) {
        m_err << "Error: device " << m_bdf << " not found" << std::endl;
        return true;
    }
    return false;
}

bool QvDiagRegister::CheckBdfId() const {
    // Only an address the library listed, of the expected shape, ever reaches
    // a command line.
    if (!qvsml::IsPciAddress(m_bdf)) return true;
    // Each record's bdfId text must match exactly; the first hit returns false.
    for (const auto& [id, info] : m_deviceMap)
        if (FieldText(info.bdfId) == m_bdf) return false;
    return true;
}

// busybox anywhere on PATH selects it for every register access of this check.
void QvDiagRegister::DetectDevmemBackend() { m_busybox = !FindProgram("busybox").empty(); }

bool QvDiagRegister::GetBar5Addr() {
    // lspci runs from an argument vector without a shell, and m_bdf has passed CheckBdfId by now.
    QvProgramResult lspci = RunProgram({"lspci", "-s", m_bdf, "-v"});
    if (!lspci.started) m_err << "Error: lspci could not be run" << std::endl;
    // When lspci did not start, its output is empty, so parsing fails as well and both error lines
    // are written.
    std::optional<uint64_t> bar5 = ParseBar5Addr(lspci.out);
    if (!bar5) {
        m_err << "Error: Get bar5 address failed." << std::endl;
        return false;
    }
    m_bar5 = *bar5;
    return true;
}

QvDiagRegisterCheck QvDiagRegister::Check() {
    QvDiagRegisterCheck check;
    // && keeps GetBar5Addr from running after Init asked to stop, and no register is read unless
    // both succeed.
    check.started = !Init() && GetBar5Addr();
    if (check.started) {
        check.smp0State = ReadSmp0State();
        check.pcie = ReadLinkState(c_pcieLinkStatus);
        check.selvoLinks = ReadSelvoLinks();
        ReadVbios(check);
    }
    // m_failed is set by any failed register access, so a started check can fail while still
    // carrying readings.
    check.failed = !check.started || m_failed;
    check.errors = m_err.str();
    return check;
}

// ---------------------------------------------------------------------------
// Register access

std::optional<uint32_t> QvDiagRegister::ReadRegister(uint64_t address) {
    std::optional<uint32_t> value;
    if (!m_busybox) {
        value = ReadAddress(address);
    } else {
        // Reads 32 bits; std::to_string gives the address in decimal.
        QvProgramResult run = RunProgram({"busybox", "devmem", std::to_string(address), "32"});
        if (!run.started)
            m_err << "Error: busybox devmem could not be run" << std::endl;
        else if (auto parsed = ParseHex(run.out, 8); run.exitCode == 0 && parsed)
            value = static_cast<uint32_t>(*parsed);
        else
            m_err << "Error: busybox devmem read of 0x" << std::hex << address << std::dec << " failed" << std::endl;
    }
    // m_failed is only ever set here and in WriteRegister, never cleared, so one failure marks the
    // whole check.
    if (!value) m_failed = true;
    return value;
}

bool QvDiagRegister::WriteRegister(uint64_t address, uint64_t value) {
    bool written = false;
    if (!m_busybox) {
        written = WriteAddress(address, value);
    } else {
        QvProgramResult run =
            RunProgram({"busybox", "devmem", std::to_string(address), "64", std::to_string(value)});
        if (!run.started)
            m_err << "Error: busybox devmem could not be run" << std::endl;
        else if (run.exitCode != 0)
            m_err << "Error: busybox devmem write of 0x" << std::hex << address << std::dec << " failed" << std::endl;
        // A run that did not start has exitCode -1, but started is tested as well, so the result
        // does not rest on that value.
        written = run.started && run.exitCode == 0;
    }
    if (!written) m_failed = true;
    return written;
}

namespace {

// One page of /dev/mem around a physical address, mapped for the time of one access.
class QvDevMemPage {
public:
    QvDevMemPage(std::ostream& err, uint64_t address, bool write) : m_err(err) {
        long pageSize = sysconf(_SC_PAGESIZE);
        if (pageSize <= 0) {
            m_err << "unknown pagesize" << std::endl;
            return;
        }
        const uint64_t page = static_cast<uint64_t>(pageSize);
        // Only the memory device itself is mapped: a regular file there ends in
        // SIGBUS past its end, and the open of a FIFO without O_NONBLOCK waits
        // for a writer for good.
        m_fd.fd = open(qvsml::HostPath("/dev/mem").c_str(),
                       (write ? O_RDWR : O_RDONLY) | O_SYNC | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        // The opened file must be a character device; a failed open leaves fd at -1, so the closer
        // skips it.
        if (m_fd.fd < 0 || fstat(m_fd.fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
            m_err << "open /dev/mem failed" << std::endl;
            return;
        }
        // One page is mapped at the page-aligned offset: with 4096-byte pages, address 0x12345
        // maps offset 0x12000 and the word lies 0x345 into it.
        m_length = static_cast<size_t>(page);
        void* base = mmap(nullptr, m_length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, m_fd.fd,
                          static_cast<off_t>(address & ~(page - 1)));
        if (base == MAP_FAILED) {
            m_err << "mmap failed" << std::endl;
            return;
        }
        m_base = static_cast<char*>(base);
        m_offset = static_cast<size_t>(address & (page - 1));
    }
    // The body unmaps first; m_fd's destructor closes the descriptor afterwards, since members are
    // destroyed after the body runs.
    ~QvDevMemPage() {
        // The access itself already happened: a failed unmap is only reported.
        if (m_base && munmap(m_base, m_length) != 0) m_err << "munmap failed" << std::endl;
    }
    QvDevMemPage(const QvDevMemPage&) = delete;
    QvDevMemPage& operator=(const QvDevMemPage&) = delete;

    // A word that does not fit the page is refused.
    template <typename T>
    volatile T* Word() const {
        // Also null when any constructor step failed; a 64-bit word at offset 4092 of a 4096-byte
        // page would cross its end and is refused.
        if (!m_base || m_offset + sizeof(T) > m_length) return nullptr;
        return reinterpret_cast<volatile T*>(m_base + m_offset);
    }

private:
    std::ostream& m_err;
    QvFdCloser m_fd{-1};
    char* m_base = nullptr;
    size_t m_length = 0;
    size_t m_offset = 0;
};

}  // namespace

std::optional<uint32_t> QvDiagRegister::ReadAddress(uint64_t address) {
    QvDevMemPage page(m_err, address, false);
    volatile uint32_t* word = page.Word<uint32_t>();
    if (!word) return std::nullopt;
    // The load goes through a volatile pointer while the page is still mapped; the mapping ends
    // when page leaves scope.
    return *word;
}

bool QvDiagRegister::WriteAddress(uint64_t address, uint64_t value) {
    QvDevMemPage page(m_err, address, true);
    // A write is 64 bits wide, so the address must leave 8 bytes in its page.
    volatile uint64_t* word = page.Word<uint64_t>();
    if (!word) return false;
    *word = value;
    return true;
}

bool QvDiagRegister::SelectWindow(uint64_t windowAddress) {
    return WriteRegister(m_bar5 + c_windowAddressReg, windowAddress);
}

std::optional<uint32_t> QvDiagRegister::ReadWindow(uint64_t windowAddress) {
    // The selector write must come first; if it fails, the data register is not read at all.
    if (!SelectWindow(windowAddress)) return std::nullopt;
    return ReadRegister(m_bar5 + c_windowDataReg);
}

// ---------------------------------------------------------------------------
// Decoders of the R310 register layout

std::string QvDiagRegister::ReadSmp0State() {
    // A failed reading decodes as 0 (and fails the check).
    const uint32_t status = ReadRegister(m_bar5 + c_smp0StatusReg).value_or(0);
    const uint32_t firmware = ReadRegister(m_bar5 + c_fwVersionReg).value_or(0);
    // Firmware above the switch value uses the second table; a failed firmware read gives 0 and so
    // the first table.
    const auto& table = firmware > c_smp0TableSwitch ? s_smp0StatusMap2 : s_smp0StatusMap1;
    // The key is the status word's high 16 bits; a key missing from the table gives Unknown.State.
    auto it = table.find(status >> 16);
    return it != table.end() ? it->second : "Unknown.State";
}

QvDiagLinkState QvDiagRegister::ReadLinkState(uint64_t windowAddress) {
    const uint32_t value = ReadWindow(windowAddress).value_or(0);
    // Bits 16..19 and 20..25 become the two fields, so 0x00830000 gives 3 and 8; a failed read
    // gives 0 and 0.
    return {(value >> 16) & 0xF, (value >> 20) & 0x3F};
}

std::vector<QvDiagSelvoLink> QvDiagRegister::ReadSelvoLinks() {
    std::vector<QvDiagSelvoLink> links;
    // Ports lie 0x200000 apart: port 3 reads window 0x12C0080 + 2 x 0x200000 = 0x16C0080.
    for (unsigned k = 1; k <= c_qvlkPorts; ++k) {
        const QvDiagLinkState state = ReadLinkState(c_qvlkLinkStatus + (k - 1) * c_qvlkStride);
        // A port with both fields at most 1 is left out, as is a port whose read failed, since
        // that reads as 0 and 0.
        if (state.speed <= 1 && state.width <= 1) continue;
        links.push_back({k, state});
    }
    return links;
}

void QvDiagRegister::ReadVbios(QvDiagRegisterCheck& check) {
    // A failed reading ends the VBIOS part: nothing of it is reported.
    std::optional<uint32_t> header = ReadWindow(c_vbiosHeader);
    if (!header) return;
    // The header reading is an offset added to each VBIOS window address.
    std::optional<uint32_t> version = ReadWindow(*header + c_vbiosBase);
    if (!version) return;
    std::optional<uint32_t> build = ReadWindow(*header + c_vbiosBuild);
    if (!build) return;
    // The version is stored before the name is read, so a failed name read still leaves it in the
    // check.
    check.vbios = QvDiagVbiosVersion{*version, *build};

    // One select followed by four data reads gives four consecutive words, the 16 name bytes.
    if (!SelectWindow(*header + c_vbiosName)) return;
    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i) {
        std::optional<uint32_t> word = ReadRegister(m_bar5 + c_windowDataReg);
        if (!word) return;
        // Each word is split low byte first: 0x44332211 becomes 0x11, 0x22, 0x33, 0x44.
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(*word >> (8 * b));
    }
    bool erased = true;
    // All 16 bytes at 0xFF read as an erased name, reported as Unknown; otherwise the text ends at
    // the first NUL or after 16 bytes.
    for (unsigned char byte : bytes) erased = erased && byte == 0xFF;
    check.vbiosName = erased ? "Unknown"
                             : std::string(reinterpret_cast<const char*>(bytes),
                                           strnlen(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace qvdiag
