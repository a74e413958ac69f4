#pragma once
// Port names as the user typed them or the system listed them, turned into one canonical
// name (COM names in upper case, found inside descriptive texts) and into the path to open.
// Paths that begin with "/" are already what the system opens and are used as they stand.
#include <string>
#include <string_view>

namespace brevanta::serial {

std::string normalize_port_name(std::string_view name);

// COM10 and above need the \\.\ prefix on Windows; every other name is opened as it is.
std::string serial_os_path(std::string_view name);

// `text` without leading and trailing white space (Unicode White_Space, not only ASCII).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace brevanta::serial
