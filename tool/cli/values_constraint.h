#pragma once
// The tool's allowed-values constraint for TCLAP arguments: either a list of
// allowed values (shown as "a|b|c") or an inclusive range (shown as "[min, max]").

#include <sstream>
#include <string>
#include <vector>

#include <tclap/Constraint.h>

namespace qvdiag {

template <typename T>
class QvDiagValuesConstraint : public TCLAP::Constraint<T> {
public:
    explicit QvDiagValuesConstraint(std::vector<T> allowed) : m_allowed(std::move(allowed)), m_isRange(false) {
        std::ostringstream text;
        for (size_t i = 0; i < m_allowed.size(); ++i) text << (i ? "|" : "") << m_allowed[i];
        m_description = text.str();
    }

    QvDiagValuesConstraint(const T& min, const T& max) : m_min(min), m_max(max), m_isRange(true) {
        std::ostringstream text;
        text << "[" << +min << ", " << +max << "]";
        m_description = text.str();
    }

    std::string description() const override { return m_description; }
    std::string shortID() const override { return m_description; }

    bool check(const T& value) const override {
        if (m_isRange) return !(value < m_min) && !(m_max < value);
        for (const T& allowed : m_allowed)
            if (allowed == value) return true;
        return false;
    }

private:
    std::vector<T> m_allowed;
    T m_min{};
    T m_max{};
    bool m_isRange;
    std::string m_description;
};

}  // namespace qvdiag
