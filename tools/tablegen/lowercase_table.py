"""The per-character lowercase mapping as ranges and exceptions (src/generated/lowercase_data.hpp).

The mapping is the simple lowercase field of UnicodeData.txt for every character, except U+0130,
which lowers to U+0069 U+0307 as SpecialCasing.txt says unconditionally. No context and no
language rule takes part.

Storage, read by snippet::lowercase_mapping (src/analyze/lowercase.cpp):
  * below TABLE_FIRST (U+00C0) the ASCII rule holds: A..Z gain 0x20, all else is unchanged; the
    generator asserts that the Unicode data agree;
  * above TABLE_LAST (U+1FFFF) nothing maps; asserted as well;
  * for planes 0 and 1, ranges sorted by start: 16-bit start (low 16 bits), 8-bit extent (the range
    is start..start+extent), 8-bit parity mask (0: every code point maps; 1: only even offsets from
    start map, the odd ones are left alone) and a 16-bit delta added modulo 2^16 to the low bits, so
    the result stays in the plane;
  * per plane, exceptions sorted by key: a 16-bit key and up to three 16-bit units (0 = unused).
The planes' slices of the two arrays are given by *_PLANE_START offset arrays, which also avoids
a zero-sized array for plane 1, whose exception list is empty.

Two shortcuts in front of that lookup, for the characters most words are made of:
  * two-byte characters (U+0080..U+07FF: Latin-1 and Latin Extended, Greek, Cyrillic, Armenian,
    Hebrew, Arabic, ...) have a direct table indexed by code point - U+0080, giving the two UTF-8
    bytes of the lowercase form (lead << 8 | trail) whenever that form is again one two-byte
    character, and 0 for the few whose form is not (U+0130, and forms of another length), which
    then take the lookup above;
  * three-byte characters are grouped into blocks of 64 code points, one block per lead byte and
    first continuation byte; one bit per block says whether any character in it changes. A set of
    16 words of 64 bits, indexed by the lead byte's low four bits and bit-tested by the
    continuation byte's low six bits, so that unchanging text (CJK, most symbols) is copied without
    decoding.

Ranges are formed greedily in code point order: a run of consecutive characters with one delta
becomes a plain range; a lone character that starts a run alternating "maps with delta d" and
"does not map" becomes a parity range. A range never spans a character of another range.
"""

from __future__ import annotations

import bisect

from . import emit
from .ucd import CODE_POINT_COUNT, UcdData

OUTPUT = "lowercase_data.hpp"

ASCII_RULE_END = 0xC0  # first code point looked up in the table
TABLE_LAST = 0x1FFFF  # last code point that can have a mapping
PLANE_BITS = 16
PLANE_SIZE = 1 << PLANE_BITS
LOW_MASK = PLANE_SIZE - 1
TABLE_PLANES = (TABLE_LAST >> PLANE_BITS) + 1
MAX_EXTENT = 0xFF  # 8-bit extent field
EXCEPTION_UNITS = 3
# The lowercasing code reserves this many bytes per character; every form must fit.
RESERVED_BYTES_PER_CHARACTER = 4
SURROGATES = range(0xD800, 0xE000)
# UTF-8 shapes behind the shortcut tables.
CONTINUATION_BITS = 6
CONTINUATION_PAYLOAD = (1 << CONTINUATION_BITS) - 1
TWO_BYTE_FIRST = 0x80
TWO_BYTE_LEAD_BITS = 5
TWO_BYTE_LEAD_PAYLOAD = (1 << TWO_BYTE_LEAD_BITS) - 1
TWO_BYTE_LAST = (1 << (TWO_BYTE_LEAD_BITS + CONTINUATION_BITS)) - 1
TWO_BYTE_GENERAL = 0  # no two-byte form starts with a zero byte
BYTE_BITS = 8
THREE_BYTE_FIRST = TWO_BYTE_LAST + 1
THREE_BYTE_LEAD_BITS = 4
THREE_BYTE_LEAD_PAYLOAD = (1 << THREE_BYTE_LEAD_BITS) - 1
THREE_BYTE_LAST = (1 << (THREE_BYTE_LEAD_BITS + 2 * CONTINUATION_BITS)) - 1
BLOCK_BITS = CONTINUATION_BITS  # a block is one lead byte and one first continuation byte
BLOCK_WORD_BITS = 1 << CONTINUATION_BITS  # one word per lead byte, one bit per continuation byte
BLOCK_WORDS = 1 << THREE_BYTE_LEAD_BITS
ASCII_SHIFT = 0x20
ASCII_UPPER = range(ord("A"), ord("Z") + 1)


def expected_mapping(ucd: UcdData) -> dict[int, tuple[int, ...]]:
    """Code point -> its lowercase form, for every code point whose form differs from itself."""
    mapping = {cp: (lower,) for cp, lower in ucd.simple_lowercase.items() if lower != cp}
    special = ucd.special_lowercase
    dotted_capital_i = 0x0130
    if tuple(special.get(dotted_capital_i, ())) != (0x0069, 0x0307):
        raise SystemExit("lowercase: SpecialCasing.txt no longer lowers U+0130 to U+0069 U+0307")
    mapping[dotted_capital_i] = tuple(special[dotted_capital_i])
    return mapping


def utf8_length(cp: int) -> int:
    return 1 if cp < 0x80 else 2 if cp < 0x800 else 3 if cp < 0x10000 else 4


def check_assumptions(mapping: dict[int, tuple[int, ...]]) -> int:
    """The facts the C++ lookup relies on; returns the longest lowercase form in UTF-8 bytes."""
    for cp in range(ASCII_RULE_END):
        rule = (cp + ASCII_SHIFT,) if cp in ASCII_UPPER else None
        if mapping.get(cp) != rule:
            raise SystemExit(f"lowercase: U+{cp:04X} breaks the ASCII rule below U+{ASCII_RULE_END:04X}")
    longest = 0
    for cp, form in mapping.items():
        if cp > TABLE_LAST:
            raise SystemExit(f"lowercase: U+{cp:04X} maps, but nothing above U+{TABLE_LAST:04X} may")
        if cp in SURROGATES or any(c in SURROGATES or c >= CODE_POINT_COUNT for c in form):
            raise SystemExit(f"lowercase: U+{cp:04X} maps from or to a non-scalar value")
        if any(c >> PLANE_BITS != cp >> PLANE_BITS for c in form):
            raise SystemExit(f"lowercase: U+{cp:04X} maps out of its plane")
        if not 1 <= len(form) <= EXCEPTION_UNITS or 0 in form:
            raise SystemExit(f"lowercase: U+{cp:04X} has a form of {len(form)} characters")
        longest = max(longest, sum(utf8_length(c) for c in form))
    if longest > RESERVED_BYTES_PER_CHARACTER:
        raise SystemExit(f"lowercase: a form of {longest} bytes exceeds the {RESERVED_BYTES_PER_CHARACTER} reserved")
    return longest


def build_plane(plane: int, mapping: dict[int, tuple[int, ...]]):
    """(ranges, exceptions) of one plane: ranges as (start, extent, parity, delta) on low 16 bits."""
    first = max(plane << PLANE_BITS, ASCII_RULE_END)
    last = min((plane << PLANE_BITS) | LOW_MASK, TABLE_LAST)
    exceptions = []
    delta_of: dict[int, int] = {}
    for cp in range(first, last + 1):
        form = mapping.get(cp)
        if form is None:
            continue
        if len(form) == 1:
            delta_of[cp] = ((form[0] & LOW_MASK) - (cp & LOW_MASK)) & LOW_MASK
        else:
            exceptions.append((cp & LOW_MASK, form + (0,) * (EXCEPTION_UNITS - len(form))))

    ranges = []
    pending = sorted(delta_of)
    covered: set[int] = set()
    for cp in pending:
        if cp in covered:
            continue
        delta = delta_of[cp]
        limit = min(cp + MAX_EXTENT, last)
        end = cp
        while end + 1 <= limit and delta_of.get(end + 1) == delta:
            end += 1
        parity = 0
        if end == cp:
            # A parity range may pass over characters that do not map at all (or are exceptions,
            # found after the range test fails), never over ones that map by another range.
            while end + 2 <= limit and delta_of.get(end + 2) == delta and (end + 1) not in delta_of:
                end += 2
            parity = 1 if end > cp else 0
        step = 2 if parity else 1
        covered.update(range(cp, end + 1, step))
        ranges.append((cp & LOW_MASK, end - cp, parity, delta))
    return ranges, exceptions


def lookup(c: int, ranges, range_starts, exceptions, exception_keys) -> tuple[int, ...]:
    """The C++ lookup, step for step, over the emitted arrays."""
    if c < ASCII_RULE_END:
        return (c + ASCII_SHIFT,) if c in ASCII_UPPER else (c,)
    if c > TABLE_LAST:
        return (c,)
    plane = c >> PLANE_BITS
    low = c & LOW_MASK
    r_begin, r_end = range_starts[plane], range_starts[plane + 1]
    i = bisect.bisect_right(ranges, low, r_begin, r_end, key=lambda r: r[0])
    if i > r_begin:
        start, extent, parity, delta = ranges[i - 1]
        offset = low - start
        if offset <= extent and offset & parity == 0:
            return ((plane << PLANE_BITS) | ((low + delta) & LOW_MASK),)
    e_begin, e_end = exception_keys[plane], exception_keys[plane + 1]
    j = bisect.bisect_left(exceptions, low, e_begin, e_end, key=lambda e: e[0])
    if j < e_end and exceptions[j][0] == low:
        return tuple((plane << PLANE_BITS) | u for u in exceptions[j][1] if u)
    return (c,)


def build_two_byte(mapping: dict[int, tuple[int, ...]]) -> list[int]:
    """Per code point from TWO_BYTE_FIRST: lead << 8 | trail of a one-character two-byte form, else 0."""
    table = []
    for cp in range(TWO_BYTE_FIRST, TWO_BYTE_LAST + 1):
        form = mapping.get(cp, (cp,))
        if len(form) == 1 and utf8_length(form[0]) == 2:
            lead, trail = chr(form[0]).encode("utf-8")
            table.append(lead << BYTE_BITS | trail)
        else:
            table.append(TWO_BYTE_GENERAL)
    return table


def build_three_byte_blocks(mapping: dict[int, tuple[int, ...]]) -> list[int]:
    """One bit per 64-code-point block of the three-byte range: set when a character in it changes."""
    words = [0] * BLOCK_WORDS
    for cp in mapping:
        if THREE_BYTE_FIRST <= cp <= THREE_BYTE_LAST:
            block = cp >> BLOCK_BITS
            words[block // BLOCK_WORD_BITS] |= 1 << (block % BLOCK_WORD_BITS)
    return words


def verify_shortcuts(two_byte: list[int], blocks: list[int], mapping) -> None:
    """Reads both shortcut tables the way the C++ loop does: from the UTF-8 bytes of each character."""
    for cp in range(TWO_BYTE_FIRST, TWO_BYTE_LAST + 1):
        lead, trail = chr(cp).encode("utf-8")
        index = ((lead & TWO_BYTE_LEAD_PAYLOAD) << CONTINUATION_BITS | (trail & CONTINUATION_PAYLOAD)) - TWO_BYTE_FIRST
        entry = two_byte[index]
        form = mapping.get(cp, (cp,))
        if entry == TWO_BYTE_GENERAL:
            if len(form) == 1 and utf8_length(form[0]) == 2:
                raise SystemExit(f"lowercase: U+{cp:04X} sent to the general path needlessly")
            continue
        got = bytes((entry >> BYTE_BITS, entry & ((1 << BYTE_BITS) - 1))).decode("utf-8")
        if (ord(got),) != form:
            raise SystemExit(f"lowercase: two-byte table differs at U+{cp:04X}")
    marked = set()
    changing = set()
    for cp in range(THREE_BYTE_FIRST, THREE_BYTE_LAST + 1):
        if cp in SURROGATES:
            continue
        lead, first, _ = chr(cp).encode("utf-8")
        block = (lead, first)
        if blocks[lead & THREE_BYTE_LEAD_PAYLOAD] >> (first & CONTINUATION_PAYLOAD) & 1:
            marked.add(block)
        if mapping.get(cp, (cp,)) != (cp,):
            changing.add(block)
    if changing - marked:
        raise SystemExit(f"lowercase: {len(changing - marked)} blocks with changing characters left unmarked")
    if marked - changing:
        raise SystemExit(f"lowercase: {len(marked - changing)} blocks marked although nothing in them changes")


def verify(ranges, range_starts, exceptions, exception_starts, mapping) -> None:
    for cp in range(CODE_POINT_COUNT):
        if lookup(cp, ranges, range_starts, exceptions, exception_starts) != mapping.get(cp, (cp,)):
            raise SystemExit(f"lowercase: read-back differs at U+{cp:04X}")


def offsets(counts: list[int]) -> list[int]:
    out = [0]
    for n in counts:
        out.append(out[-1] + n)
    return out


def render_shortcuts(two_byte: list[int], blocks: list[int]) -> str:
    general = sum(1 for v in two_byte if v == TWO_BYTE_GENERAL)
    changing = sum(bin(w).count("1") for w in blocks)
    text = emit.scalar("char32_t", "LOWERCASE_TWO_BYTE_FIRST", TWO_BYTE_FIRST, hex_digits=4)
    text += emit.scalar("char32_t", "LOWERCASE_TWO_BYTE_LAST", TWO_BYTE_LAST, hex_digits=4)
    text += emit.scalar("uint16_t", "LOWERCASE_TWO_BYTE_GENERAL", TWO_BYTE_GENERAL)
    text += emit.scalar("unsigned", "LOWERCASE_BLOCK_BITS", BLOCK_BITS) + "\n"
    text += emit.array(
        "uint16_t",
        "LOWERCASE_TWO_BYTE_FORMS",
        two_byte,
        per_line=12,
        hex_digits=4,
        comment=(
            "Index: code point - LOWERCASE_TWO_BYTE_FIRST. Value: lead << 8 | trail of the lowercase\n"
            "form, or LOWERCASE_TWO_BYTE_GENERAL when that form is not one two-byte character\n"
            f"({general} such characters)."
        ),
    )
    text += emit.array(
        "uint64_t",
        "LOWERCASE_THREE_BYTE_CHANGING_BLOCKS",
        blocks,
        per_line=2,
        hex_digits=16,
        comment=(
            "Word: lead byte & 0x0F. Bit: first continuation byte & 0x3F. Set when some character of\n"
            f"that 64-code-point block has another lowercase form ({changing} blocks)."
        ),
    )
    return text


def render(ranges, range_starts, exceptions, exception_starts, longest: int, shortcuts: str) -> str:
    text = emit.header("Per-character lowercase mapping: ranges, exceptions and two- and three-byte shortcuts.")
    text += (
        "struct LowercaseRange {\n"
        "    uint16_t start;        // low 16 bits of the first code point\n"
        "    uint8_t extent;        // the range covers start..start + extent\n"
        "    uint8_t parity_mask;   // 0: every offset maps; 1: only even offsets from start map\n"
        "    uint16_t delta;        // added to the low 16 bits modulo 2^16; the plane is kept\n"
        "};\n\n"
        "struct LowercaseException {\n"
        "    uint16_t key;          // low 16 bits of the code point\n"
        f"    uint16_t units[{EXCEPTION_UNITS}];     // low 16 bits of each result code point; 0 = unused\n"
        "};\n\n"
    )
    text += emit.scalar("char32_t", "LOWERCASE_TABLE_FIRST", ASCII_RULE_END, hex_digits=4)
    text += emit.scalar("char32_t", "LOWERCASE_TABLE_LAST", TABLE_LAST, hex_digits=5)
    text += emit.scalar("unsigned", "LOWERCASE_PLANE_BITS", PLANE_BITS)
    text += emit.scalar("unsigned", "LOWERCASE_TABLE_PLANES", TABLE_PLANES)
    text += emit.scalar("unsigned", "LOWERCASE_EXCEPTION_UNITS", EXCEPTION_UNITS)
    text += "// Longest lowercase form of one character, in UTF-8 bytes.\n"
    text += emit.scalar("unsigned", "LOWERCASE_MAX_FORM_BYTES", longest) + "\n"

    per_plane = ", ".join(f"plane {p}: {range_starts[p + 1] - range_starts[p]}" for p in range(TABLE_PLANES))
    text += f"// {len(ranges)} ranges ({per_plane}), 6 bytes each = {len(ranges) * 6} bytes.\n"
    text += f"inline constexpr LowercaseRange LOWERCASE_RANGES[{len(ranges)}] = {{\n"
    for index, (start, extent, parity, delta) in enumerate(ranges):
        plane = next(p for p in range(TABLE_PLANES) if range_starts[p] <= index < range_starts[p + 1])
        first = (plane << PLANE_BITS) | start
        signed = delta - PLANE_SIZE if delta >= PLANE_SIZE // 2 else delta
        sign = "-" if signed < 0 else "+"
        text += (
            f"    {{0x{start:04X}, {extent:3d}, {parity}, 0x{delta:04X}}},"
            f"  // U+{first:04X}..U+{first + extent:04X}{' even' if parity else ''} {sign}0x{abs(signed):X}\n"
        )
    text += "};\n"
    text += emit.array(
        "uint16_t",
        "LOWERCASE_RANGE_PLANE_START",
        range_starts,
        comment="Plane p's ranges are LOWERCASE_RANGES[start[p] .. start[p + 1]).",
    )

    noun = "exception" if len(exceptions) == 1 else "exceptions"
    text += f"// {len(exceptions)} {noun}, 8 bytes each = {len(exceptions) * 8} bytes.\n"
    text += f"inline constexpr LowercaseException LOWERCASE_EXCEPTIONS[{len(exceptions)}] = {{\n"
    for key, units in exceptions:
        shown = " ".join(f"U+{u:04X}" for u in units if u)
        text += f"    {{0x{key:04X}, {{{', '.join(f'0x{u:04X}' for u in units)}}}}},  // -> {shown}\n"
    text += "};\n"
    text += emit.array(
        "uint16_t",
        "LOWERCASE_EXCEPTION_PLANE_START",
        exception_starts,
        comment="Plane p's exceptions are LOWERCASE_EXCEPTIONS[start[p] .. start[p + 1]).",
    )
    text += shortcuts
    text += emit.footer()
    return text


def generate(ucd: UcdData, root) -> dict[str, str]:
    del root
    mapping = expected_mapping(ucd)
    longest = check_assumptions(mapping)
    ranges, exceptions, range_counts, exception_counts = [], [], [], []
    for plane in range(TABLE_PLANES):
        plane_ranges, plane_exceptions = build_plane(plane, mapping)
        for _start, extent, parity, _delta in plane_ranges:
            assert 0 <= extent <= MAX_EXTENT and parity in (0, 1)
        ranges += plane_ranges
        exceptions += plane_exceptions
        range_counts.append(len(plane_ranges))
        exception_counts.append(len(plane_exceptions))
    if not exceptions:
        raise SystemExit("lowercase: no exception at all; the exception array would be empty")
    range_starts = offsets(range_counts)
    exception_starts = offsets(exception_counts)
    verify(ranges, range_starts, exceptions, exception_starts, mapping)
    two_byte = build_two_byte(mapping)
    blocks = build_three_byte_blocks(mapping)
    verify_shortcuts(two_byte, blocks, mapping)
    shortcuts = render_shortcuts(two_byte, blocks)
    return {OUTPUT: render(ranges, range_starts, exceptions, exception_starts, longest, shortcuts)}
