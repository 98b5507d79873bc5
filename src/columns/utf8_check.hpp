// Validation of UTF-8 that arrives from outside the interpreter.
//
// Python strings reach the core already encoded by the interpreter, but an Arrow string column can
// hold any bytes: the C data interface promises nothing about them. Every row of such a column is
// checked once, before the core (which trusts its input, see base/utf8.hpp) sees it.
//
// first_invalid_utf8(text) is the byte offset of the first byte that does not begin a well-formed
// sequence (Unicode's definition: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequence), or text.size() when the whole text is well formed. Between sequences, eight
// bytes of ASCII are skipped at a time; the rest goes through a finite automaton over the table of
// well-formed byte sequences (Unicode 17.0, table 3-7), one table load and one shift per byte and
// no branch on the bytes. A text of 128 bytes or more is cut into four pieces at bytes
// that begin a sequence, and the four automata run side by side, so that their chains of loads
// overlap. Only a text found bad is walked a second time, alone, to find where.
//
// Costs: one pass, eight ASCII bytes per step and one table step per other byte, four pieces at
// once; a second pass over a bad text only; no allocation; nothing is read outside the text.
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <string_view>

namespace snippet::columns {

uint64_t first_invalid_utf8(std::string_view text);

}  // namespace snippet::columns
