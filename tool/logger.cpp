#include "tool/logger.h"

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>

namespace qvdiag {

namespace {

constexpr const char* c_loggerName = "qvdiag";
constexpr const char* c_logFileBase = "qvdiag-log/qvdiag.log";

spdlog::level::level_enum ToSpdlogLevel(QvDiagLogLevel level) {
    switch (level) {
        case 1: return spdlog::level::err;
        case 2: return spdlog::level::warn;
        case 3: return spdlog::level::info;
        case 4: return spdlog::level::debug;
        default: return spdlog::level::off;
    }
}

}  // namespace

void QvDiagLoggerInit(QvDiagLogLevel level) {
    // Rotation at local midnight, appending to today's file, keeping every file.
    auto logger = spdlog::daily_logger_mt(c_loggerName, c_logFileBase, 0, 0, false, 0);
    spdlog::set_default_logger(logger);
    spdlog::flush_on(spdlog::level::warn);
    logger->set_level(ToSpdlogLevel(level));
    spdlog::info("Logger Init, log level: {}", level);
}

void QvDiagDropLogger() {
    // spdlog also clears its default logger when it is the one dropped.
    spdlog::drop(c_loggerName);
}

}  // namespace qvdiag
