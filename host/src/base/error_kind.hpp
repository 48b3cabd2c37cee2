#pragma once

#include <string>
#include <string_view>

namespace tavuro {

// The error kind name of a system error code ("NotFound", "AddrInUse", ...),
// classified the usual way; a code that fits no kind is "Uncategorized".
std::string_view error_kind_name(int errnum);

// The system's message for the code followed by " (os error N)".
std::string os_error_message(int errnum);

// "origin|Kind|message" for a failed system call.
std::string os_error_text(std::string_view origin, int errnum);

}  // namespace tavuro
