#pragma once
// The one place a public operation catches what its parsers throw: runs a
// body whose parsers throw the bare QvSmlReturn and returns that code.
//
//     return ReturnOfParse([&] { ...parse...; return QV_SML_SUCCESS; });

#include "qvsml/return.h"

namespace qvsml {

template <typename Body>
QvSmlReturn ReturnOfParse(Body body) {
    try {
        return body();
    } catch (QvSmlReturn error) {
        return error;
    }
}

}  // namespace qvsml
