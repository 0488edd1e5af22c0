/*
 * Splits log text into lines and keeps the part after the time stamp of each line that starts a
 * record; continuation lines fail the pattern and are dropped.
 */
#include "log_records.h"

#include <regex>
#include <sstream>

std::vector<std::string> record_first_lines(const std::string& log_text)
{
    static const std::regex record_start(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (\(root\): .*)$)");
    std::vector<std::string> lines;
    std::istringstream in(log_text);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (std::regex_match(line, match, record_start))
            lines.push_back(match[1]);
    }
    return lines;
}
