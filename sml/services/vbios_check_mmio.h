#pragma once
// QvVbiosCheckMmio: before a VBIOS image that enables VF BARs is flashed,
// whether the host's PCI root windows (top-level "PCI Bus" lines of
// /proc/iomem) have room for the VF BARs of every GPU of the host.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "qvsml.h"

namespace qvsml {

// One root window: the bytes not taken by resources other than the GPUs'.
struct RcAddress {
    std::uint64_t freeBytes = 0;
};

class QvVbiosCheckMmio {
public:
    QvVbiosCheckMmio() = default;
    // Another iomem file and a fixed set of the host's GPU addresses.
    QvVbiosCheckMmio(std::string iomemPath, std::set<std::string> bdfs);
    virtual ~QvVbiosCheckMmio() = default;

    // 0 when there is room (or no check is needed), 24 when there is not,
    // 9 for an address that is no PCI address.
    virtual QvSmlReturn CheckMmio(const QvSmlDeviceInfo& info);

    // The bytes one GPU needs for its VF BARs: by its ISA major version.
    static std::uint64_t GetVbiosNeedSize(const std::string& bdf);
    // The root windows of an iomem text; resources of the GPUs in bdfs stay free.
    static std::map<std::string, RcAddress> ParseIomem(std::string_view text, const std::set<std::string>& bdfs);

private:
    std::string m_iomemPath = "/proc/iomem";
    std::mutex m_mutex;            // guards m_bdfs: callers flash several GPUs at once
    std::set<std::string> m_bdfs;  // filled on first use unless given
};

}  // namespace qvsml
