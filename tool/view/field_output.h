#pragma once
// The console lines of the field diagnostics: the hint at the start and one
// progress line per step, silenced together by -q.

#include <iostream>
#include <mutex>
#include <ostream>
#include <string>

namespace qvdiag {

class QvFieldOutput {
public:
    explicit QvFieldOutput(std::ostream& out = std::cout, std::ostream& err = std::cerr) : m_out(out), m_err(err) {}

    // Set before the threads that print start.
    void SetPrint(bool print) { m_print = print; }
    // An empty line, then how to silence these lines.
    void PrintHint();
    void PrintInfo(const std::string& text);
    void PrintErrorInfo(const std::string& text);

private:
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_print = true;
    // The dies print from threads of their own: one line at a time.
    std::mutex m_lock;
};

}  // namespace qvdiag
