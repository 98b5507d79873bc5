"""The language table (src/generated/language_data.hpp): snippet::Language, the names hosts
select a language by, and the list of supported names as the rejection message words it.

The languages are the stop-word lists of stop_word_lists.LANGUAGES, valued in that order, then
Generic, which has no list. The names are the lists' file names and "generic"; hosts see them
sorted. The rejection message lists them in value order with "generic" after "german": that is
how the module's message has always read, and it is part of the module's contract, so the
generator writes it by that rule rather than sorting.
"""

from __future__ import annotations

import pathlib

from . import emit
from .stop_word_lists import LANGUAGES

OUTPUT = "language_data.hpp"

GENERIC = "generic"
# The name after which the message lists "generic".
GENERIC_FOLLOWS_IN_MESSAGE = "german"
# Characters of the message per line of the header.
LINE_CHARACTERS = 80


def enumerator(name: str) -> str:
    return name.capitalize()


def generate(ucd, root: pathlib.Path) -> dict[str, str]:
    del ucd, root
    values = (*LANGUAGES, GENERIC)
    message_order = list(LANGUAGES)
    message_order.insert(message_order.index(GENERIC_FOLLOWS_IN_MESSAGE) + 1, GENERIC)

    text = emit.header(
        "The accepted languages: their values, their names and the message's list of them.",
        includes=("<cstdint>", "<string_view>"),
        source="tools/tablegen/stop_word_lists.py",
    )
    text += (
        "// The value selects the stop-word list (the tables of stop_words_data.hpp are indexed by it);\n"
        "// Generic, the last, has none.\n"
        "enum class Language : uint8_t {\n"
    )
    for value, name in enumerate(values):
        text += f"    {enumerator(name)} = {value},\n"
    text += "};\n\n"
    text += emit.scalar("unsigned", "LANGUAGE_COUNT", len(values))
    text += emit.scalar("unsigned", "STOP_WORD_LIST_COUNT", len(LANGUAGES)) + "\n"
    text += (
        "struct LanguageName {\n"
        "    std::string_view name;\n"
        "    Language value;\n"
        "};\n\n"
        "// Every value once, sorted by name: the order a host shows to its users.\n"
        f"inline constexpr LanguageName LANGUAGE_NAMES[{len(values)}] = {{\n"
    )
    for name in sorted(values):
        text += f'    {{"{name}", Language::{enumerator(name)}}},\n'
    text += "};\n\n"
    text += "// The names as the rejection message lists them (value order, generic after german).\n"
    text += "inline constexpr std::string_view SUPPORTED_LANGUAGES =\n"
    pieces, line = [], ""
    for name in message_order:
        item = name if name == message_order[-1] else f"{name}, "
        if len(line) + len(item) > LINE_CHARACTERS:
            pieces.append(line)
            line = ""
        line += item
    pieces.append(line)
    text += "\n".join(f'    "{piece}"' for piece in pieces) + ";\n\n"
    text += emit.footer()
    return {OUTPUT: text}
