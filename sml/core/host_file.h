#pragma once
// Whole-file reads and one-piece writes of host files with plain
// open/read/write/close: the driver answers a reading in one show call and
// takes a setting in one store call, and an I/O error is never taken for the
// end of the text.

#include <cstddef>
#include <string>
#include <string_view>

#include "qvsml/return.h"

namespace qvsml {

// Why a whole-file read failed.
enum class QvReadFailure {
    None,  // read to its end
    Open,  // open() failed (errno tells why)
    Read,  // opened, then a read() failed
};

// The whole content of a file (a path on this machine: HostPath already
// applied) into text; text is unchanged on a failure. A directory is a read
// failure unless directoryReadsEmpty, when it reads as "". error, when given,
// receives the errno of the failure.
QvReadFailure ReadWholeFile(const std::string& path, std::string& text, bool directoryReadsEmpty = false,
                            int* error = nullptr);

// At most the first `limit` bytes of a file (a path on this machine), for
// files that may be large (firmware images); failures as ReadWholeFile.
QvReadFailure ReadFileFront(const std::string& path, std::size_t limit, std::string& text);

// The whole content of a host file: 4 when it does not open or a read fails.
QvSmlReturn ReadHostFile(std::string_view hostPath, std::string& text);

// Whether a write may create its file.
enum class QvWriteOpen {
    CreateOrTruncate,  // a missing file in an existing directory is created, as the standard file streams do
    ExistingOnly,      // a driver attribute: one that is not there is never made
};

// Writes text in one piece to a file (a path on this machine), truncating it.
// 4 when it does not open (error, when given, receives the errno), 5 when the
// write or the close fails (the driver refuses a value when the line is written).
QvSmlReturn WriteWholeFile(const std::string& path, std::string_view text,
                           QvWriteOpen how = QvWriteOpen::CreateOrTruncate, int* error = nullptr);
// The same for a host path.
QvSmlReturn WriteHostFile(std::string_view hostPath, std::string_view text);

}  // namespace qvsml
