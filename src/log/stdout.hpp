#pragma once

#include <string_view>

namespace brask::log {

// The one writer of standard output. Log lines and headless protocol lines share the stream,
// so each line is written whole under one lock and flushed.
void write_stdout_line(std::string_view line);

}  // namespace brask::log
