/*
 * Sends a one-line request to a driver file and reads back its answer, each as one whole-file
 * operation; Ask chains Write and then Read and keeps only the first line of the answer.
 */
#include "sml/services/request_file.h"

#include <string_view>

#include "sml/core/host_file.h"
#include "sml/core/text_scan.h"

namespace qvsml {

QvSmlReturn QvRequestFiles::Write(const std::string& path, const std::string& line) {
    return WriteWholeFile(path, line);
}

QvSmlReturn QvRequestFiles::Read(const std::string& path, std::string& text) {
    // Every kind of read failure maps to the one sysfs error code.
    return ReadWholeFile(path, text) == QvReadFailure::None ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

QvSmlReturn QvRequestFiles::Ask(const std::string& path, const std::string& request, std::string& line) {
    QvSmlReturn rc = Write(path, request);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string text;
    rc = Read(path, text);
    if (rc != QV_SML_SUCCESS) return rc;
    QvLines lines(text);
    const std::string_view* first = lines.Next();
    // An empty answer has no first line.
    if (!first) return QV_SML_SYSFS_ERROR;
    line.assign(*first);
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
