/*
 * Each line is written whole under m_lock, so lines from concurrent threads do not interleave; -q
 * turns m_print off and every call returns early.
 */
#include "tool/view/field_output.h"

namespace qvdiag {

void QvFieldOutput::PrintHint() {
    if (!m_print) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_out << "\n(Silence gpu-diag output with -q)" << std::endl;
}

void QvFieldOutput::PrintInfo(const std::string& text) {
    if (!m_print) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_out << text << std::endl;
}

void QvFieldOutput::PrintErrorInfo(const std::string& text) {
    if (!m_print) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_err << text << std::endl;
}

}  // namespace qvdiag
