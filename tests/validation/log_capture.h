/*
 * Swaps spdlog's default logger for one that writes bare messages ("%v") at debug level into a
 * string stream, and puts the previous logger back on destruction. Text flushes before reading the
 * stream. Has matches only a whole line's end, because it requires the trailing newline. Copying
 * is deleted because the sink writes into this object's own stream.
 */
#pragma once
// Captures what the device tests log (spdlog's default logger) for the
// lifetime of the object.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace qvtest {

class QvLogCapture {
public:
    QvLogCapture() : m_old(spdlog::default_logger()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text);
        sink->set_pattern("%v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_level(spdlog::level::debug);
        spdlog::set_default_logger(logger);
    }
    ~QvLogCapture() { spdlog::set_default_logger(m_old); }
    QvLogCapture(const QvLogCapture&) = delete;
    QvLogCapture& operator=(const QvLogCapture&) = delete;

    std::string Text() {
        spdlog::default_logger()->flush();
        return m_text.str();
    }
    bool Has(const std::string& line) { return Text().find(line + "\n") != std::string::npos; }

private:
    std::ostringstream m_text;
    std::shared_ptr<spdlog::logger> m_old;
};

}  // namespace qvtest
