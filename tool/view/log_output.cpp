/*
 * Prints the report's total, then per device address each error type and its count, adding the
 * first and last line under detail.
 */
#include "tool/view/log_output.h"

namespace qvdiag {

void PrintLogReport(std::ostream& out, const QvDiagLogReport& report) {
    out << "Total log number: " << report.total << "\n" << std::endl;
    for (const auto& [address, types] : report.devices) {
        out << "BDF ID: " << address << "\n\n";
        for (const auto& [type, detail] : types) {
            out << "Type: " << type << ", log count: " << detail.count << "\n";
            if (report.detail) out << detail.first << "\n" << detail.last << "\n\n";
        }
        out << "\n";
    }
    out << std::flush;
}

}  // namespace qvdiag
