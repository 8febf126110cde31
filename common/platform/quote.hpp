// Bytes from the input or the command line, made fit for a diagnostic.
#pragma once

#include <string>
#include <string_view>

namespace filter {

// `text` quoted and C-escaped, with an ellipsis after it when `cut` says it
// was only the start of something longer.
std::string quote(std::string_view text, bool cut);

// A file's name as coreutils shows it in a diagnostic in the C locale: as
// it is when no shell would read it otherwise ("data.txt"), else in single
// quotes ('a b', 'it'\''s~'), or double ones where a single quote is the
// only trouble ("it's"); bytes that are not printable ASCII in the shell's
// $'...' form ('a'$'\n''b'). One line, and no byte reaches the terminal
// as a control. `name` is not empty.
std::string quote_file_name(std::string_view name);

}  // namespace filter
