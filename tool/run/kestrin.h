#pragma once
// The orchestrator of a diagnostic run. This build carries only its interface:
// the diagnostic run itself (field diagnostics, monitor mode and the single
// checks) is not part of it yet, and Execute() refuses to run instead of
// pretending a result.

#include <set>
#include <string>

#include "tool/run/device_info.h"
#include "tool/run/diag_target.h"

namespace qvdiag {

class QvKestrin {
public:
    QvKestrin() = default;
    virtual ~QvKestrin() = default;

    void SetFieldDiagToggle(bool on) { m_fieldDiagToggle = on; }
    // Runs the job on the selected devices and returns the process exit code.
    virtual int Execute(const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target, int runtime,
                        const std::string& program, bool output, bool interactive);
    // Handler of SIGINT and SIGTERM in monitor mode: only records the request.
    static void Stop(int signal);

private:
    bool m_fieldDiagToggle = true;
};

}  // namespace qvdiag
