#include "tool/logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>

#include "tool/file_access.h"

namespace qvdiag {

namespace {

constexpr const char* c_loggerName = "qvdiag";
constexpr const char* c_logDirectory = "qvdiag-log";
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

// spdlog's daily file, opened by the tool itself: spdlog's own sink opens the
// day's file by name and follows a symbolic link planted there. Same names
// (spdlog's calculator), same lines, a new file from local midnight on,
// appending to the day's file. Each line is written through at once.
class QvDailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    QvDailyFileSink() { Open(spdlog::log_clock::now()); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (msg.time >= m_rotation) Open(msg.time);
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        if (!WriteAll(m_file.Get(), std::string_view(formatted.data(), formatted.size())))
            spdlog::throw_spdlog_ex("Failed writing to file " + m_name, errno);
    }
    void flush_() override {}

private:
    static std::tm LocalTime(spdlog::log_clock::time_point time) {
        return spdlog::details::os::localtime(spdlog::log_clock::to_time_t(time));
    }

    void Open(spdlog::log_clock::time_point now) {
        m_name = spdlog::sinks::daily_filename_calculator::calc_filename(c_logFileBase, LocalTime(now));
        ::mkdir(c_logDirectory, 0755);
        QvFd file = OpenFileToAppend(m_name);
        if (file.Get() < 0) spdlog::throw_spdlog_ex("Failed opening file " + m_name + " for writing", errno);
        m_file = std::move(file);
        std::tm midnight = LocalTime(now);
        midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
        m_rotation = spdlog::log_clock::from_time_t(std::mktime(&midnight)) + std::chrono::hours(24);
    }

    std::string m_name;
    QvFd m_file;
    spdlog::log_clock::time_point m_rotation;
};

}  // namespace

void QvDiagLoggerInit(QvDiagLogLevel level) {
    auto logger = std::make_shared<spdlog::logger>(c_loggerName, std::make_shared<QvDailyFileSink>());
    // As spdlog's factory does: registered, with the registry's pattern and level.
    spdlog::initialize_logger(logger);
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
