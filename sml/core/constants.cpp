/*
 * Looks up a result code's text; numbers outside the code range, and codes absent from the map,
 * give the unknown text.
 */
#include "sml/core/constants.h"

namespace qvsml {

const char* QvSmlReturnText(int code) {
    if (code < QV_SML_SUCCESS || code > QV_SML_LOAD_LIBRARY_FAILED) return c_unknownErrorStr;
    auto it = c_qvsmlStringMap.find(static_cast<QvSmlReturn>(code));
    return it == c_qvsmlStringMap.end() ? c_unknownErrorStr : it->second;
}

}  // namespace qvsml
