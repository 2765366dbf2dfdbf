#pragma once
// rapidjson for the tool. The build defines RAPIDJSON_ASSERT(x) for every
// translation unit so that it calls QvDiagJsonCheck (tool/CMakeLists.txt), so that a
// configuration value of the wrong type or shape (GetInt() on 16.5, a member of
// something that is not an object) throws and is refused like any other bad
// input, instead of aborting the process.

#include <stdexcept>

namespace qvdiag {

inline void QvDiagJsonCheck(bool holds) {
    if (!holds) throw std::logic_error("JSON value of an unexpected type or shape");
}

}  // namespace qvdiag

#include <rapidjson/document.h>
