"""Word_Break trie and the pictographic list read by src/uax29/word/properties.hpp.

WORD_BREAK_TRIE keeps the stored numbering of the Word_Break values (0..16 as the segmenter's own
classes, ZWJ 21, WSegSpace 22; 17..20 are retired values that no code point has), which
word_break translates. EMOJI_PICTOGRAPHIC holds the code points that are Extended_Pictographic and
either Emoji or unassigned: the pictographs that can follow a ZWJ in an emoji sequence.
"""

from __future__ import annotations

from . import emit, invlist, trie_builder

STORED_WORD_BREAK = {
    "Other": 0,
    "ALetter": 1,
    "Format": 2,
    "Katakana": 3,
    "MidLetter": 4,
    "MidNum": 5,
    "Numeric": 6,
    "ExtendNumLet": 7,
    "CR": 8,
    "Extend": 9,
    "LF": 10,
    "MidNumLet": 11,
    "Newline": 12,
    "Regional_Indicator": 13,
    "Hebrew_Letter": 14,
    "Single_Quote": 15,
    "Double_Quote": 16,
    "ZWJ": 21,
    "WSegSpace": 22,
}

# The stored numbers equal the segmenter's own up to here (and the classes after it are not
# numbered in a row), which word_break's translation relies on.
LAST_SAME_VALUE = STORED_WORD_BREAK["Double_Quote"]
if list(STORED_WORD_BREAK.values())[: LAST_SAME_VALUE + 1] != list(range(LAST_SAME_VALUE + 1)):
    raise SystemExit("word break: the stored values up to Double_Quote must be 0, 1, 2, ...")

WORD_BREAK_HIGH_START = 0xE0200
EMOJI_PICTOGRAPHIC_ENTRIES = 312


def word_break_header(ucd) -> str:
    values = [STORED_WORD_BREAK[name] for name in ucd.word_break]
    other = STORED_WORD_BREAK["Other"]
    trie = trie_builder.build(values, other, other, "uint8_t", "WORD_BREAK_TRIE", WORD_BREAK_HIGH_START)
    text = emit.header("Word_Break property of every code point, as a small code point trie.")
    text += (
        "// The stored value of every Word_Break class. The segmenter's classes take the numbers\n"
        "// 0..LAST_SAME_VALUE as they are; ZWJ and WSegSpace are stored apart from them (the numbers\n"
        "// between belong to classes Unicode has retired), and uax29/word/properties.hpp translates.\n"
    )
    for name, value in STORED_WORD_BREAK.items():
        text += emit.scalar("uint8_t", f"WORD_BREAK_STORED_{name.upper()}", value)
    text += emit.scalar("uint8_t", "WORD_BREAK_STORED_LAST_SAME_VALUE", LAST_SAME_VALUE) + "\n"
    text += trie_builder.emit_trie("WORD_BREAK_TRIE", trie, "uint8_t", "Word_Break (WordBreakProperty.txt).")
    return text + emit.footer()


def emoji_pictographic_members(ucd) -> list[bool]:
    """Extended_Pictographic and either Emoji or unassigned, for every code point."""
    pictographic = ucd.emoji("Extended_Pictographic")
    emoji = ucd.emoji("Emoji")
    category = ucd.general_category
    return [p and (e or gc == "Cn") for p, e, gc in zip(pictographic, emoji, category)]


def emoji_pictographic_header(ucd) -> str:
    members = emoji_pictographic_members(ucd)
    entries = invlist.from_membership(members)
    if len(entries) != EMOJI_PICTOGRAPHIC_ENTRIES:
        raise SystemExit(f"EMOJI_PICTOGRAPHIC: {len(entries)} entries, expected {EMOJI_PICTOGRAPHIC_ENTRIES}")
    invlist.verify(entries, members, "EMOJI_PICTOGRAPHIC")
    text = emit.header("Pictographs that may follow a ZWJ, as a code point inversion list.")
    text += invlist.emit_list(
        "EMOJI_PICTOGRAPHIC", entries, "Extended_Pictographic and (Emoji or General_Category Cn), emoji-data.txt."
    )
    return text + emit.footer()


def generate(ucd, root) -> dict[str, str]:
    return {
        "word_break_data.hpp": word_break_header(ucd),
        "emoji_pictographic_data.hpp": emoji_pictographic_header(ucd),
    }
