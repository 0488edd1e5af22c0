#pragma once
// Reading the program's log back: the first line of every record with its
// time stamp cut off, e.g. "(root): process_update".

#include <string>
#include <vector>

std::vector<std::string> record_first_lines(const std::string& log_text);
