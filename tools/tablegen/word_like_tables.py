"""The word-like character set of src/uax29/word/word_like_set.hpp, and the tables it is made of.

WORD_LIKE_RANGES is the finished set: every code point of a specific script (not Common, Inherited
or Unknown), of General_Category Other_Number, with Ideographic = Yes or in EMOJI_PICTOGRAPHIC, as
sorted, disjoint, non-adjacent inclusive ranges, two uint32_t per range. It is constant data, so
that nothing is computed at run time. The three tables below are the set's sources; the module
reads none of them, but the C++ tests check each against the Unicode files.

SCRIPT_TRIE holds the Script of every code point. Only Common (0), Inherited (1) and Unknown (103)
matter to the set; every other script gets a stable number from the sorted order of the
four-letter codes of PropertyValueAliases.txt, skipping those three values. GENERAL_CATEGORY_TRIE
holds the General_Category numbered as listed in GENERAL_CATEGORIES (Other_Number is 11). It
covers the whole code space: the private-use planes run up to U+10FFFD, so no high range is
possible. IDEOGRAPHIC lists the code points with Ideographic = Yes.
"""

from __future__ import annotations

from . import emit, invlist, trie_builder
from .word_break_tables import emoji_pictographic_members

SCRIPT_COMMON = 0
SCRIPT_INHERITED = 1
SCRIPT_UNKNOWN = 103
SCRIPT_HIGH_START = 0xE0200
FIXED_SCRIPTS = {"Zyyy": SCRIPT_COMMON, "Zinh": SCRIPT_INHERITED, "Zzzz": SCRIPT_UNKNOWN}

GENERAL_CATEGORIES = (
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs", "Zl", "Zp",
    "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf",
)  # fmt: skip
GENERAL_CATEGORY_HIGH_START = 0x110000

IDEOGRAPHIC_ENTRIES = 42
WORD_LIKE_RANGE_COUNT = 865
WORD_LIKE_CODE_POINTS = 153_404


def script_numbers(ucd) -> dict[str, int]:
    """Four-letter script code -> stored value."""
    numbers = dict(FIXED_SCRIPTS)
    free = (n for n in range(len(ucd.script_aliases) + len(FIXED_SCRIPTS)) if n not in FIXED_SCRIPTS.values())
    for code in sorted(set(ucd.script_aliases.values()) - FIXED_SCRIPTS.keys()):
        numbers[code] = next(free)
    return numbers


def script_header(ucd) -> str:
    numbers = script_numbers(ucd)
    aliases = ucd.script_aliases
    values = [numbers[aliases[name]] for name in ucd.script]
    trie = trie_builder.build(values, SCRIPT_UNKNOWN, SCRIPT_UNKNOWN, "uint16_t", "SCRIPT_TRIE", SCRIPT_HIGH_START)
    text = emit.header("Script property of every code point, as a small code point trie.")
    text += emit.scalar("uint16_t", "SCRIPT_COMMON", SCRIPT_COMMON)
    text += emit.scalar("uint16_t", "SCRIPT_INHERITED", SCRIPT_INHERITED)
    text += emit.scalar("uint16_t", "SCRIPT_UNKNOWN", SCRIPT_UNKNOWN) + "\n"
    listing = ", ".join(f"{code} {n}" for code, n in sorted(numbers.items(), key=lambda item: item[1]))
    text += "// Script numbers: " + listing + ".\n\n"
    text += trie_builder.emit_trie("SCRIPT_TRIE", trie, "uint16_t", "Script (Scripts.txt).")
    return text + emit.footer()


def general_category_header(ucd) -> str:
    numbers = {name: n for n, name in enumerate(GENERAL_CATEGORIES)}
    values = [numbers[gc] for gc in ucd.general_category]
    unassigned = numbers["Cn"]
    trie = trie_builder.build(
        values, unassigned, unassigned, "uint8_t", "GENERAL_CATEGORY_TRIE", GENERAL_CATEGORY_HIGH_START
    )
    text = emit.header("General_Category of every code point, as a small code point trie.")
    text += emit.scalar("uint8_t", "GENERAL_CATEGORY_OTHER_NUMBER", numbers["No"]) + "\n"
    text += "// Category numbers: " + ", ".join(f"{name} {n}" for n, name in enumerate(GENERAL_CATEGORIES)) + ".\n\n"
    text += trie_builder.emit_trie(
        "GENERAL_CATEGORY_TRIE", trie, "uint8_t", "General_Category (extracted/DerivedGeneralCategory.txt)."
    )
    return text + emit.footer()


def ideographic_header(ucd) -> str:
    members = ucd.prop_list("Ideographic")
    entries = invlist.from_membership(members)
    if len(entries) != IDEOGRAPHIC_ENTRIES:
        raise SystemExit(f"IDEOGRAPHIC: {len(entries)} entries, expected {IDEOGRAPHIC_ENTRIES}")
    invlist.verify(entries, members, "IDEOGRAPHIC")
    text = emit.header("Code points with Ideographic = Yes, as a code point inversion list.")
    text += invlist.emit_list("IDEOGRAPHIC", entries, "Ideographic (PropList.txt).")
    return text + emit.footer()


def word_like_members(ucd) -> list[bool]:
    specific = [code not in FIXED_SCRIPTS for code in (ucd.script_aliases[name] for name in ucd.script)]
    ideographic = ucd.prop_list("Ideographic")
    pictographic = emoji_pictographic_members(ucd)
    return [s or gc == "No" or i or p
            for s, gc, i, p in zip(specific, ucd.general_category, ideographic, pictographic)]  # fmt: skip


def word_like_set_header(ucd) -> str:
    members = word_like_members(ucd)
    entries = invlist.from_membership(members)
    invlist.verify(entries, members, "WORD_LIKE_RANGES")
    ranges = invlist.ranges(entries)
    covered = sum(last - first + 1 for first, last in ranges)
    if (len(ranges), covered) != (WORD_LIKE_RANGE_COUNT, WORD_LIKE_CODE_POINTS):
        raise SystemExit(f"WORD_LIKE_RANGES: {len(ranges)} ranges of {covered} code points, expected "
                         f"{WORD_LIKE_RANGE_COUNT} of {WORD_LIKE_CODE_POINTS}")  # fmt: skip
    text = emit.header("The word-like character set, as sorted inclusive ranges.")
    text += emit.array(
        "uint32_t", "WORD_LIKE_RANGES", [bound for r in ranges for bound in r], per_line=8, hex_digits=5,
        comment=(f"Specific script, Other_Number, Ideographic or EMOJI_PICTOGRAPHIC: {len(ranges)} ranges of "
                 f"{covered} code points,\n(first, last) per range, ascending, neither overlapping nor adjacent."),
    )  # fmt: skip
    text += emit.scalar("uint32_t", "WORD_LIKE_RANGE_COUNT", len(ranges)) + "\n"
    return text + emit.footer()


def generate(ucd, root) -> dict[str, str]:
    return {
        "word_like_set_data.hpp": word_like_set_header(ucd),
        "script_data.hpp": script_header(ucd),
        "general_category_data.hpp": general_category_header(ucd),
        "ideographic_data.hpp": ideographic_header(ucd),
    }
