#pragma once
// Host advice: settings of the host that lower GPU test results (a CPU
// frequency governor in power-saving mode, an enabled IOMMU, PCIe Access
// Control Services). Only reads; the run goes on whatever is found, and the
// orchestrator prints the lines.

#include <string>
#include <vector>

namespace qvdiag {

// One piece of advice; an error line goes to the error stream.
struct QvDiagAdviceLine {
    bool error = false;
    std::string text;
};

class QvHostAdvice {
public:
    // The governor, the IOMMU and the ACS advice, in that order.
    std::vector<QvDiagAdviceLine> Check();

    static std::string GetScalingGovernor(const std::string& path);
    // Ports of `lspci -vvv` output whose ACS control has Source Validation on.
    static unsigned CountAcsSourceValid(const std::string& lspciOutput);

private:
    // The cpu folders of the host (an error line when there are none to list).
    std::vector<std::string> GetCpuDirs();
    void CheckCpuFreqScalingGovernor();
    void CheckIommu();
    void CheckPcieAcs();
    void Advise(const std::string& text) { m_lines.push_back({false, text}); }

    std::vector<QvDiagAdviceLine> m_lines;
};

}  // namespace qvdiag
