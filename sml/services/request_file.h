#pragma once
// Driver files that answer a request written to them: the EEPROM read window
// ("reade2prom"), the fuse dump ("fusedump"), the HBM controller's command file
// ("hbm_ctrl") and the register dump files. A request is one write of one line
// (the file truncated, as a sysfs store takes it); the answer is the whole text
// of a later open and read. Nothing serialises two callers on one file: a
// request and its answer are two file operations.
//
// The services that use such files take a QvRequestFiles; tests hand them one
// that records the requests and answers from a table.

#include <string>

#include "qvsml/return.h"

namespace qvsml {

class QvRequestFiles {
public:
    virtual ~QvRequestFiles() = default;
    // path: a path on this machine (HostPath applied, as QvAttributes::Path
    // gives it). 4 when the file does not open, 5 when the write fails.
    virtual QvSmlReturn Write(const std::string& path, const std::string& line);
    // The whole text: 4 when the file does not open or a read fails.
    virtual QvSmlReturn Read(const std::string& path, std::string& text);

    // A request and its answer's first line (without its newline); 4 when
    // the answer has no line.
    QvSmlReturn Ask(const std::string& path, const std::string& request, std::string& line);
};

}  // namespace qvsml
