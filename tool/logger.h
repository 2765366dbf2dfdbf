#pragma once
// The tool's log: one default spdlog logger "qvdiag" writing a daily file
// qvdiag-log/qvdiag_YYYY-MM-DD.log under the current directory, which it never
// opens through a symbolic link of that name. Messages begin
// with "Class::Operation", and name a die "GPU#{}-D{}" and a device "GPU#{}".

namespace qvdiag {

// 0 none, 1 error, 2 warn, 3 info (default), 4 debug.
using QvDiagLogLevel = unsigned;

// Replaces spdlog's initial console logger by the daily file logger. Throws
// spdlog's exception when the directory or file cannot be created, or the
// file's name is a symbolic link or anything but a regular file.
void QvDiagLoggerInit(QvDiagLogLevel level);
// Removes the logger from spdlog's registry (and as the default logger).
void QvDiagDropLogger();

}  // namespace qvdiag
