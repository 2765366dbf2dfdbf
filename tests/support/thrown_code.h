#pragma once
// The code a throwing reader threw, for tests of the parsers that throw the
// bare QvSmlReturn value.

#include "qvsml/return.h"

#include <functional>

namespace qvtest {

// Runs a throwing reader; the code it threw, or 0 when it returned.
inline int CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (QvSmlReturn code) {
        return code;
    }
    return 0;
}

}  // namespace qvtest
