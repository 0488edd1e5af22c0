#pragma once
// Captures the records that the program's log writes while the object lives,
// laid out exactly as on the standard error stream.

#include <memory>
#include <string>
#include <vector>

class CaptureSink;

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    // The first line of every record with its time stamp cut off, e.g. "(root): process_update".
    std::vector<std::string> first_lines() const;
    // The level of every record, e.g. "info", "error": the record's text does
    // not show it.
    std::vector<std::string> levels() const;

private:
    std::shared_ptr<CaptureSink> sink_;
};
