"""The stop-word tables: every entry of every list keyed as a short term of two 64-bit words
(src/generated/stop_words_data.hpp).

This is the one structure behind snippet::is_stop_word and the content scan alike. A term of at
most MAX_BYTES bytes is keyed as a pair of little-endian 64-bit words: its bytes, zero past its
end, and its length in the top byte (byte 15, never a byte of the term), so that equal keys mean
equal terms and a key is never zero (snippet::ShortTerm, src/analyze/short_term.hpp). No entry is
longer (stop_word_lists refuses a list with one), so a longer term is no stop word and is never
looked up.

Layout: buckets of BUCKET_KEYS keys. The bucket of a key (low, high) is the top bucket_bits bits of
    h = (low ^ (high * high_multiplier)) * multiplier   (mod 2**64),
with both multipliers chosen per table, and a key is a member exactly when it equals one of its
bucket's keys; unused keys are zero, which no term's key is. So a lookup reads one bucket and makes
no search, hit or miss. The generator tries multiplier pairs from a fixed sequence, for the
smallest table of at least MIN_BUCKETS_PER_ENTRY buckets per entry first, until no bucket
overflows; it then reads every table back with the same lookup and checks every entry of every
list, with its prefixes and case variants, against the lists before anything is written.
"""

from __future__ import annotations

import pathlib

from . import emit
from .stop_word_lists import DIRECTORY, LANGUAGES, MAX_ENTRY_BYTES, read_lists, readable

__all__ = ("LANGUAGES", "generate")

OUTPUT = "stop_words_data.hpp"

MAX_BYTES = MAX_ENTRY_BYTES
WORD_BYTES = 8
KEY_BYTES = 2 * WORD_BYTES
SIZE_SHIFT = 56  # the length sits in the top byte of the high word
MASK_64 = (1 << 64) - 1
BUCKET_KEYS = 2
MIN_BUCKET_BITS = 1
# The first table size tried: about one bucket per entry.
MIN_BUCKETS_PER_ENTRY = 1
MULTIPLIER_TRIES = 4000
MAX_EXTRA_BITS = 3
SEQUENCE_SEED = 0x2545F4914F6CDD1D


def key(term: bytes) -> tuple[int, int]:
    padded = term.ljust(KEY_BYTES, b"\0")
    high = int.from_bytes(padded[WORD_BYTES:], "little") | (len(term) << SIZE_SHIFT)
    return int.from_bytes(padded[:WORD_BYTES], "little"), high


def bucket_hash(low: int, high: int, high_multiplier: int, multiplier: int) -> int:
    return ((low ^ ((high * high_multiplier) & MASK_64)) * multiplier) & MASK_64


def multiplier_pairs():
    """Odd 64-bit multiplier pairs from a fixed xorshift sequence, the same on every run."""
    state = SEQUENCE_SEED

    def step() -> int:
        nonlocal state
        state ^= (state << 13) & MASK_64
        state ^= state >> 7
        state ^= (state << 17) & MASK_64
        return state | 1

    for _ in range(MULTIPLIER_TRIES):
        yield step(), step()


class BucketTable:
    def __init__(self, name: str, entries: list[bytes]):
        self.entries = entries
        keys = [key(e) for e in entries]
        first_bits = max(MIN_BUCKET_BITS, (MIN_BUCKETS_PER_ENTRY * len(entries) - 1).bit_length())
        for bits in range(first_bits, first_bits + MAX_EXTRA_BITS + 1):
            for high_multiplier, multiplier in multiplier_pairs():
                buckets: list[list[tuple[int, int]]] = [[] for _ in range(1 << bits)]
                for k in keys:
                    bucket = buckets[bucket_hash(*k, high_multiplier, multiplier) >> (64 - bits)]
                    bucket.append(k)
                    if len(bucket) > BUCKET_KEYS:
                        break
                else:
                    self.bucket_bits, self.high_multiplier, self.multiplier = bits, high_multiplier, multiplier
                    self.buckets = buckets
                    return
        raise SystemExit(f"stop words: {name}: no bucket table for {len(entries)} entries")

    def contains(self, term: bytes) -> bool:
        """The lookup of the C++ side."""
        k = key(term)
        return k in self.buckets[bucket_hash(*k, self.high_multiplier, self.multiplier) >> (64 - self.bucket_bits)]


def render(name: str, table: BucketTable) -> str:
    upper = name.upper()
    by_key = {key(e): e for e in table.entries}
    slots = len(table.buckets) * BUCKET_KEYS
    text = f"// {name}: {len(table.entries)} entries in {len(table.buckets)} buckets, {slots * KEY_BYTES} bytes.\n"
    text += f"inline constexpr StopWordKey {upper}_STOP_WORD_KEYS[{slots}] = {{\n"
    for index, bucket in enumerate(table.buckets):
        for position in range(BUCKET_KEYS):
            if position >= len(bucket):
                text += "    {0, 0},\n"
                continue
            low, high = bucket[position]
            text += f"    {{0x{low:016X}, 0x{high:016X}}},  // {index}: {readable(by_key[(low, high)])}\n"
    return text + "};\n\n"


def generate(ucd, root: pathlib.Path) -> dict[str, str]:
    del ucd
    lists = read_lists(root)
    tables = {}
    for name in LANGUAGES:
        tables[name] = BucketTable(name, lists[name])

    everything = {e for entries in lists.values() for e in entries}
    candidates = everything | {e[:k] for e in everything for k in range(1, len(e))}
    candidates |= {e.upper() for e in everything} | {e[:1].upper() + e[1:] for e in everything}
    candidates = {c for c in candidates if c and len(c) <= MAX_BYTES}
    for name, table in tables.items():
        members = set(lists[name])
        for candidate in candidates:
            if table.contains(candidate) != (candidate in members):
                raise SystemExit(f"stop words: {name}: membership of {candidate!r} is wrong")

    text = emit.header(
        "The stop-word lists, every entry keyed as a short term of two 64-bit words.",
        includes=("<cstdint>",),
        source=f"{DIRECTORY}/<language>.txt",
    )
    text += (
        "// Bucket of a key (low, high): the top bucket_bits bits of\n"
        "// (low ^ (high * high_multiplier)) * multiplier; the key is a member exactly when it equals\n"
        "// one of the bucket's BUCKET_KEYS keys (unused keys are zero).\n"
    )
    text += emit.scalar("unsigned", "SHORT_TERM_MAX_BYTES", MAX_BYTES)
    text += emit.scalar("unsigned", "SHORT_TERM_SIZE_SHIFT", SIZE_SHIFT)
    text += emit.scalar("unsigned", "STOP_WORD_BUCKET_KEYS", BUCKET_KEYS) + "\n"
    text += (
        "// An entry's key: bytes 0-7 and 8-14 little-endian, zero past its end, and its length in the\n"
        "// top byte of high.\n"
        "struct StopWordKey {\n"
        "    uint64_t low;\n"
        "    uint64_t high;\n"
        "};\n\n"
        "struct StopWordTable {\n"
        "    const StopWordKey* keys;  // 2^bucket_bits buckets of STOP_WORD_BUCKET_KEYS keys\n"
        "    uint64_t high_multiplier;\n"
        "    uint64_t multiplier;\n"
        "    uint32_t bucket_bits;\n"
        "    uint32_t entry_count;\n"
        "};\n\n"
    )
    for name, table in tables.items():
        text += render(name, table)

    text += "// Indexed by the value of snippet::Language (Danish = 0 .. Swedish = 12).\n"
    text += f"inline constexpr unsigned STOP_WORD_TABLE_COUNT = {len(LANGUAGES)};\n"
    text += f"inline constexpr StopWordTable STOP_WORD_TABLES[{len(LANGUAGES)}] = {{\n"
    for value, name in enumerate(LANGUAGES):
        t = tables[name]
        text += (
            f"    {{{name.upper()}_STOP_WORD_KEYS, 0x{t.high_multiplier:016X}, 0x{t.multiplier:016X}, "
            f"{t.bucket_bits}, {len(t.entries)}}},  // {value} {name}\n"
        )
    text += "};\n\n"
    text += emit.footer()
    return {OUTPUT: text}
