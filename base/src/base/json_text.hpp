#pragma once
// JSON text written by hand, for payloads so frequent that building a JSON value for each would
// cost more than delivering it. What these write is byte for byte what the JSON library's
// dump writes (no blanks, ill-formed UTF-8 replaced), so a page cannot tell which way an event
// was written.
#include <string>
#include <string_view>

namespace zelvoft {

// Appends `text` as a JSON string: quotation mark and reverse solidus behind a reverse
// solidus, \b \t \n \f \r, the other control characters as \u00xx, each ill-formed piece of
// UTF-8 as one U+FFFD, everything else as it stands.
void append_json_string(std::string& out, std::string_view text);

// JSON text in UTF-8 (as the writers above give it) with every character past ASCII, and DEL,
// escaped as \uxxxx (two of them, a surrogate pair, past U+FFFF): what the library writes
// when asked for ASCII only, for a page that takes the text as a script.
std::string ascii_json_text(std::string_view utf8_json);

}  // namespace zelvoft
