// Bytes from the input or the command line, made fit for a diagnostic.
#pragma once

#include <string>
#include <string_view>

namespace filter {

// `text` quoted and C-escaped, with an ellipsis after it when `cut` says it
// was only the start of something longer.
std::string quote(std::string_view text, bool cut);

}  // namespace filter
