#pragma once
// Sets (or, with a null value, unsets) an environment variable for a scope and
// puts back what was there before.

#include <cstdlib>
#include <optional>
#include <string>

namespace qvtest {

class QvScopedEnv {
public:
    QvScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        Set(value);
    }
    ~QvScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }
    QvScopedEnv(const QvScopedEnv&) = delete;
    QvScopedEnv& operator=(const QvScopedEnv&) = delete;

    void Set(const char* value) const {
        if (value) setenv(m_name.c_str(), value, 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace qvtest
