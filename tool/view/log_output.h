#pragma once
// The report of the "log" sub-command: the number of lines recorded, then per
// device its error types with their counts (with --detail, also the first and
// the last line of each).

#include <ostream>

#include "tool/records/log_report.h"

namespace qvdiag {

void PrintLogReport(std::ostream& out, const QvDiagLogReport& report);

}  // namespace qvdiag
