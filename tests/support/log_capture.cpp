/*
 * Captures log records by adding a sink to the root logger for a LogCapture's lifetime; the sink
 * formats each record as the program's records are formatted and keeps the text and the level
 * names, which the accessors copy out under the sink's mutex.
 */
#include "log_capture.h"

#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "log_records.h"
#include "logging.h"

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string text()
    {
        std::lock_guard lock(mutex_);
        return captured_;
    }
    std::vector<std::string> levels()
    {
        std::lock_guard lock(mutex_);
        return levels_;
    }

protected:
    // base_sink calls this with mutex_ already held, which is why text() and levels() take that
    // same mutex before copying.
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        captured_.append(formatted.data(), formatted.size());
        const auto level = spdlog::level::to_string_view(message.level);
        levels_.emplace_back(level.data(), level.size());
    }
    void flush_() override {}

private:
    std::string captured_;
    std::vector<std::string> levels_;
};

LogCapture::LogCapture() : sink_(std::make_shared<CaptureSink>())
{
    sink_->set_formatter(make_record_formatter());
    root_log().sinks().push_back(sink_);
}

LogCapture::~LogCapture()
{
    auto& sinks = root_log().sinks();
    // Removes by pointer identity, so only this capture's sink leaves the root logger.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::string LogCapture::text() const
{
    return sink_->text();
}

std::vector<std::string> LogCapture::first_lines() const
{
    return record_first_lines(text());
}

std::vector<std::string> LogCapture::levels() const
{
    return sink_->levels();
}
