"""Short-term stop-word tables: the ASCII entries of every list keyed by two 64-bit words
(src/generated/short_stop_words_data.hpp).

The content scan takes most words of Latin-script text -- ASCII, at most 15 bytes -- as a pair of
little-endian 64-bit words: the term's bytes, zero past its end, and its length in the top byte
(byte 15, never a byte of the term), so that equal keys mean equal terms and a key is never zero
(snippet::ShortTerm, src/analyze/short_term.hpp).
For those words it asks these tables instead of the byte-wise sets of stop_word_tables: a word of
that kind can only equal an ASCII entry, so each language's table holds exactly its ASCII entries
(Russian has none, and its table is empty). Every entry of the thirteen lists fits in 15 bytes;
the generator stops if one does not, since it would silently fall out of its table.

Layout: open addressing with linear probing. The slot of a key is the top bits of
    h = (low ^ (high * HIGH_MULTIPLIER)) * MULTIPLIER   (mod 2**64),
the next slots follow it cyclically, and an empty slot (both words zero) ends the search. At most half of the
slots are used, so every search ends. Entries are inserted in list order. The generator reads
every table back with the same search and checks every entry of every list, with its prefixes and
case variants, against the lists before anything is written.
"""

from __future__ import annotations

import pathlib

from . import emit
from .stop_word_tables import LANGUAGES, read_lists

OUTPUT = "short_stop_words_data.hpp"

MAX_BYTES = 15
WORD_BYTES = 8
KEY_BYTES = 2 * WORD_BYTES
SIZE_SHIFT = 56  # the length sits in the top byte of the high word
MASK_64 = (1 << 64) - 1
HIGH_MULTIPLIER = 0x9E3779B97F4A7C15
MULTIPLIER = 0xD6E8FEB86659FD93
# A table has at least this many slots per entry (rounded up to a power of two).
SLOTS_PER_ENTRY = 2
MIN_SLOTS = 2


def key(term: bytes) -> tuple[int, int]:
    padded = term.ljust(KEY_BYTES, b"\0")
    high = int.from_bytes(padded[WORD_BYTES:], "little") | (len(term) << SIZE_SHIFT)
    return int.from_bytes(padded[:WORD_BYTES], "little"), high


def short_term_hash(low: int, high: int) -> int:
    return ((low ^ ((high * HIGH_MULTIPLIER) & MASK_64)) * MULTIPLIER) & MASK_64


def is_ascii(term: bytes) -> bool:
    return all(b < 0x80 for b in term)


class ShortTable:
    def __init__(self, entries: list[bytes]):
        self.entries = entries
        slots = MIN_SLOTS
        while slots < SLOTS_PER_ENTRY * len(entries):
            slots *= 2
        self.slot_count = slots
        self.index_bits = slots.bit_length() - 1
        self.slots: list[bytes | None] = [None] * slots
        for entry in entries:
            i = self.first_slot(entry)
            while self.slots[i] is not None:
                i = (i + 1) % slots
            self.slots[i] = entry

    def first_slot(self, term: bytes) -> int:
        return short_term_hash(*key(term)) >> (64 - self.index_bits)

    def contains(self, term: bytes) -> bool:
        """The lookup of the C++ side."""
        i = self.first_slot(term)
        while self.slots[i] is not None:
            if self.slots[i] == term:
                return True
            i = (i + 1) % self.slot_count
        return False

    def longest_search(self) -> int:
        longest = 0
        for start in range(self.slot_count):
            i, length = start, 1
            while self.slots[i] is not None:
                i, length = (i + 1) % self.slot_count, length + 1
            longest = max(longest, length)
        return longest


def render(name: str, table: ShortTable) -> str:
    upper = name.upper()
    text = f"// {name}: {len(table.entries)} ASCII entries in {table.slot_count} slots.\n"
    text += f"inline constexpr ShortStopWordSlot {upper}_SHORT_SLOTS[{table.slot_count}] = {{\n"
    for index, entry in enumerate(table.slots):
        if entry is None:
            text += "    {0, 0},\n"
            continue
        low, high = key(entry)
        text += f"    {{0x{low:016X}, 0x{high:016X}}},  // {index}: {entry.decode('ascii')}\n"
    return text + "};\n\n"


def generate(ucd, root: pathlib.Path) -> dict[str, str]:
    del ucd
    lists = read_lists(root)
    tables = {}
    for name in LANGUAGES:
        too_long = [e for e in lists[name] if len(e) > MAX_BYTES]
        if too_long:
            raise SystemExit(f"short stop words: {name}: entries longer than {MAX_BYTES} bytes: {too_long!r}")
        tables[name] = ShortTable([e for e in lists[name] if is_ascii(e)])

    everything = {e for entries in lists.values() for e in entries}
    candidates = everything | {e[:k] for e in everything for k in range(1, len(e))}
    candidates |= {e.upper() for e in everything} | {e[:1].upper() + e[1:] for e in everything}
    candidates = {c for c in candidates if c and is_ascii(c) and len(c) <= MAX_BYTES}
    for name, table in tables.items():
        members = set(lists[name])
        for candidate in candidates:
            if table.contains(candidate) != (candidate in members):
                raise SystemExit(f"short stop words: {name}: membership of {candidate!r} is wrong")

    text = emit.header(
        "Stop-word tables for short ASCII terms held as two 64-bit words.", includes=("<cstdint>",)
    )
    text += (
        "// Slot of a key (low, high): the top index_bits bits of\n"
        "// (low ^ (high * SHORT_TERM_HASH_HIGH_MULTIPLIER)) * SHORT_TERM_HASH_MULTIPLIER, then the next\n"
        "// slots cyclically until the key or an empty slot. At most half of the slots are used.\n"
    )
    text += emit.scalar("uint64_t", "SHORT_TERM_HASH_HIGH_MULTIPLIER", HIGH_MULTIPLIER, hex_digits=16)
    text += emit.scalar("uint64_t", "SHORT_TERM_HASH_MULTIPLIER", MULTIPLIER, hex_digits=16)
    text += emit.scalar("unsigned", "SHORT_TERM_MAX_BYTES", MAX_BYTES)
    text += emit.scalar("unsigned", "SHORT_TERM_SIZE_SHIFT", SIZE_SHIFT) + "\n"
    text += (
        "// An entry's key: bytes 0-7 and 8-14 little-endian, zero past its end, and its length in the\n"
        "// top byte of high. Both words zero mark an empty slot.\n"
        "struct ShortStopWordSlot {\n"
        "    uint64_t low;\n"
        "    uint64_t high;\n"
        "};\n\n"
        "struct ShortStopWordTable {\n"
        "    const ShortStopWordSlot* slots;\n"
        "    uint32_t index_bits;\n"
        "    uint32_t entry_count;\n"
        "    uint32_t longest_search;  // slots read by the longest search, for the record\n"
        "};\n\n"
    )
    for name, table in tables.items():
        text += render(name, table)

    text += "// Indexed by the value of snippet::Language (Danish = 0 .. Swedish = 12).\n"
    text += f"inline constexpr unsigned SHORT_STOP_WORD_TABLE_COUNT = {len(LANGUAGES)};\n"
    text += f"inline constexpr ShortStopWordTable SHORT_STOP_WORD_TABLES[{len(LANGUAGES)}] = {{\n"
    for value, name in enumerate(LANGUAGES):
        t = tables[name]
        text += (
            f"    {{{name.upper()}_SHORT_SLOTS, {t.index_bits}, {len(t.entries)}, {t.longest_search()}}},"
            f"  // {value} {name}\n"
        )
    text += "};\n\n"
    text += emit.footer()
    return {OUTPUT: text}
