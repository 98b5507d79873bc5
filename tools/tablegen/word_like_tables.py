"""The three sources of the word-like character set built in src/uax29/word/properties.cpp.

SCRIPT_TRIE holds the Script of every code point. Only Common (0), Inherited (1) and Unknown (103)
matter to the set; every other script gets a stable number from the sorted order of the
four-letter codes of PropertyValueAliases.txt, skipping those three values. GENERAL_CATEGORY_TRIE
holds the General_Category numbered as listed in GENERAL_CATEGORIES (Other_Number is 11). It
covers the whole code space: the private-use planes run up to U+10FFFD, so no high range is
possible. IDEOGRAPHIC lists the code points with Ideographic = Yes.
"""

from __future__ import annotations

from . import emit, invlist, trie_builder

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


def generate(ucd, root) -> dict[str, str]:
    return {
        "script_data.hpp": script_header(ucd),
        "general_category_data.hpp": general_category_header(ucd),
        "ideographic_data.hpp": ideographic_header(ucd),
    }
