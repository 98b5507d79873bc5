"""The set of code points that the quoted literal of a rejected language name writes as \\u{hex}.

Two kinds of character would make an error message unreadable or misleading if written as they
are: those that show nothing (controls, formats, line and paragraph separators, spaces other than
U+0020, private-use, surrogate and unassigned code points) and those that attach themselves to the
character before them (Grapheme_Extend = Mn + Me + Other_Grapheme_Extend), which would merge with
the opening quotation mark. Their union is one inversion list; the C++ side adds the short escapes
(\\t, \\n, \\r, \\0, \\" and \\\\) before it consults the list.
"""

from __future__ import annotations

from . import emit, invlist
from .ucd import CODE_POINT_COUNT, UcdData

OUTPUT = "literal_escape_data.hpp"

# General categories whose characters are not printable, apart from U+0020 SPACE (in Zs).
NON_PRINTABLE_CATEGORIES = frozenset({"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"})
GRAPHEME_EXTEND_CATEGORIES = frozenset({"Mn", "Me"})
SPACE = 0x20


def escape_membership(ucd: UcdData) -> list[bool]:
    categories = ucd.general_category
    other_extend = ucd.prop_list("Other_Grapheme_Extend")
    members = [
        (gc in NON_PRINTABLE_CATEGORIES or gc in GRAPHEME_EXTEND_CATEGORIES or other) and cp != SPACE
        for cp, (gc, other) in enumerate(zip(categories, other_extend))
    ]
    assert len(members) == CODE_POINT_COUNT
    return members


def generate(ucd: UcdData, root) -> dict[str, str]:
    del root
    members = escape_membership(ucd)
    entries = invlist.from_membership(members)
    invlist.verify(entries, members, "LITERAL_ESCAPE")
    text = emit.header("Code points written as \\u{hex} in a quoted literal: not printable, or grapheme-extending.")
    text += invlist.emit_list(
        "LITERAL_ESCAPE",
        entries,
        "General categories Cc Cf Cs Co Cn Zl Zp Zs (except U+0020), plus Grapheme_Extend\n"
        "(Mn + Me + Other_Grapheme_Extend).",
    )
    text += emit.footer()
    return {OUTPUT: text}
