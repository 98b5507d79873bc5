// The quoted literal of a string, as shown in the message that rejects an unknown language name.
//
// The name a caller passed is echoed back between double quotation marks so that a stray space, a
// capital letter or an invisible character is plain to see. Characters are written as themselves
// except: \" and \\ for the quotation mark and the backslash; \t, \n, \r and \0; and \u{hex}
// (lowercase hexadecimal, no leading zeros) for every other character that prints nothing
// (controls, formats, separators other than U+0020, private-use, surrogate and unassigned code
// points) and for every grapheme-extending character, which would otherwise fuse with the
// character before it -- the opening quotation mark, for a name that starts with one. The single
// quotation mark is left alone.
//
// The set of \u{hex} characters is a generated inversion list (src/generated/
// literal_escape_data.hpp): one binary search per non-ASCII character. The function runs only on
// the error path, so it favours a simple loop over speed. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace snippet {

// `text` must be valid UTF-8, as the host's own encoding of a string is. Throws std::bad_alloc.
std::string quoted_literal(std::string_view text);

}  // namespace snippet
