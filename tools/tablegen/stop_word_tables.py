"""Static perfect-hash sets for twelve stop-word lists (src/generated/stop_words_data.hpp).

Input: data/stopwords/<language>.txt, one UTF-8 entry per line. English is read only to check it:
its 33 words are matched in code by snippet::is_stop_word and get no table here.

Each set is a hash-and-displace table. One 64-bit hash of the term's bytes (FNV-1a started from
the offset basis XOR a per-set seed, then a multiply-xorshift finaliser so that short terms reach
the high bits) is split in two: its top BUCKET_BITS bits name a bucket, its low 32 bits XOR the
bucket's displacement, masked to the table size, name the one slot to compare. Buckets are placed
largest first, each with the smallest displacement that puts all its entries into free slots; a
seed for which some bucket cannot be placed is abandoned for the next. The generator then proves
that no two entries share a slot and that every entry is found at its slot, and checks membership
for every entry of every other list.

An entry is stored once in the set's byte pool (one string literal, non-ASCII bytes as hex
escapes); a slot holds its 16-bit offset and 16-bit length, length 0 marking an empty slot. Since
no entry is empty, the caller rejects the empty term before hashing.
"""

from __future__ import annotations

import pathlib

from . import emit

OUTPUT = "stop_words_data.hpp"

LANGUAGES = (
    "danish",
    "dutch",
    "english",
    "finnish",
    "french",
    "german",
    "hungarian",
    "italian",
    "norwegian",
    "portuguese",
    "russian",
    "spanish",
    "swedish",
)
MATCHED_IN_CODE = frozenset({"english"})

MASK_64 = (1 << 64) - 1
OFFSET_BASIS = 0xCBF29CE484222325
PRIME = 0x100000001B3
FINAL_MULTIPLIER = 0xFF51AFD7ED558CCD
FINAL_SHIFT = 33
SLOT_HASH_BITS = 32  # the slot is taken from the hash's low 32 bits
MAX_SEEDS = 10_000
# Average entries per bucket; 4 keeps the displacement arrays small and the search short.
ENTRIES_PER_BUCKET = 4
# Highest share of occupied slots before the table is doubled.
MAX_LOAD = 0.9
POOL_LIMIT = 1 << 16  # offsets and lengths are 16-bit


def stop_word_hash(seed: int, data: bytes) -> int:
    h = OFFSET_BASIS ^ seed
    for byte in data:
        h = ((h ^ byte) * PRIME) & MASK_64
    h ^= h >> FINAL_SHIFT
    h = (h * FINAL_MULTIPLIER) & MASK_64
    h ^= h >> FINAL_SHIFT
    return h


def ceil_pow2(n: int) -> int:
    return 1 << max(0, (n - 1).bit_length())


class PerfectHash:
    """One language's table: seed, sizes, displacements and the slot of every entry."""

    def __init__(self, entries: list[bytes]):
        self.entries = entries
        slots = ceil_pow2(len(entries))
        if len(entries) > MAX_LOAD * slots:
            slots *= 2
        self.slot_count = slots
        self.bucket_bits = max(1, (ceil_pow2(-(-len(entries) // ENTRIES_PER_BUCKET))).bit_length() - 1)
        self.bucket_count = 1 << self.bucket_bits
        for seed in range(MAX_SEEDS):
            table = self.try_seed(seed)
            if table is not None:
                self.seed, self.displacements, self.table = seed, table[0], table[1]
                return
        raise SystemExit(f"stop words: no perfect hash for {len(entries)} entries within {MAX_SEEDS} seeds")

    def bucket_and_low(self, seed: int, data: bytes) -> tuple[int, int]:
        h = stop_word_hash(seed, data)
        return h >> (64 - self.bucket_bits), h & ((1 << SLOT_HASH_BITS) - 1)

    def try_seed(self, seed: int):
        buckets: list[list[tuple[int, bytes]]] = [[] for _ in range(self.bucket_count)]
        for entry in self.entries:
            bucket, low = self.bucket_and_low(seed, entry)
            buckets[bucket].append((low, entry))
        mask = self.slot_count - 1
        table: list[bytes | None] = [None] * self.slot_count
        displacements = [0] * self.bucket_count
        order = sorted(range(self.bucket_count), key=lambda b: (-len(buckets[b]), b))
        for b in order:
            members = buckets[b]
            if not members:
                continue
            for d in range(self.slot_count):
                slots = [(low ^ d) & mask for low, _ in members]
                if len(set(slots)) == len(slots) and all(table[s] is None for s in slots):
                    for s, (_, entry) in zip(slots, members):
                        table[s] = entry
                    displacements[b] = d
                    break
            else:
                return None
        return displacements, table

    def slot_of(self, data: bytes) -> int:
        """The lookup of the C++ side: the one slot a term can occupy."""
        bucket, low = self.bucket_and_low(self.seed, data)
        return (low ^ self.displacements[bucket]) & (self.slot_count - 1)

    def contains(self, data: bytes) -> bool:
        return bool(data) and self.table[self.slot_of(data)] == data

    def prove(self, name: str) -> None:
        occupied = [e for e in self.table if e is not None]
        if len(occupied) != len(self.entries) or len(set(occupied)) != len(occupied):
            raise SystemExit(f"stop words: {name}: entries collide")
        for entry in self.entries:
            if self.table[self.slot_of(entry)] != entry:
                raise SystemExit(f"stop words: {name}: {entry!r} is not found at its slot")


def read_lists(root: pathlib.Path) -> dict[str, list[bytes]]:
    lists = {}
    for name in LANGUAGES:
        path = root / "data" / "stopwords" / f"{name}.txt"
        raw = path.read_bytes()
        raw.decode("utf-8")
        if raw and not raw.endswith(b"\n"):
            raise SystemExit(f"{path}: last line has no newline")
        entries = raw.split(b"\n")[:-1]
        if any(not e or e != e.strip() for e in entries) or len(set(entries)) != len(entries):
            raise SystemExit(f"{path}: empty, padded or repeated entry")
        if any(len(e) >= POOL_LIMIT for e in entries):
            raise SystemExit(f"{path}: entry too long for a 16-bit length")
        lists[name] = entries
    return lists


def readable(entry: bytes) -> str:
    """ASCII rendering for comments: non-ASCII characters as <U+XXXX>."""
    return "".join(c if ord(c) < 0x80 else f"<U+{ord(c):04X}>" for c in entry.decode("utf-8"))


def literal(entry: bytes) -> str:
    """A C++ string literal with the entry's exact bytes; split where a hex escape would absorb a digit."""
    pieces = ['"']
    previous_was_escape = False
    for byte in entry:
        ch = chr(byte)
        if byte >= 0x80 or byte < 0x20 or ch in '"\\':
            pieces.append(f"\\x{byte:02X}")
            previous_was_escape = True
            continue
        if previous_was_escape and ch in "0123456789abcdefABCDEF":
            pieces.append('" "')
        pieces.append(ch)
        previous_was_escape = False
    pieces.append('"')
    return "".join(pieces)


def render_set(name: str, table: PerfectHash) -> tuple[str, dict[bytes, int]]:
    upper = name.upper()
    offsets: dict[bytes, int] = {}
    lines = []
    position = 0
    for index, entry in enumerate(table.entries):
        offsets[entry] = position
        end = ";" if index == len(table.entries) - 1 else ""
        comment = f"  // {readable(entry)}" if any(b >= 0x80 for b in entry) else ""
        lines.append(f"    {literal(entry)}{end}{comment}")
        position += len(entry)
    if position >= POOL_LIMIT:
        raise SystemExit(f"stop words: {name}: pool of {position} bytes exceeds 16-bit offsets")
    text = f"// {name}: {len(table.entries)} entries, {position} bytes.\n"
    text += f"inline constexpr char {upper}_POOL[{position + 1}] =\n" + "\n".join(lines) + "\n\n"

    text += f"// {table.slot_count} slots, 4 bytes each = {table.slot_count * 4} bytes.\n"
    text += f"inline constexpr StopWordSlot {upper}_SLOTS[{table.slot_count}] = {{\n"
    for index, entry in enumerate(table.table):
        if entry is None:
            text += "    {0, 0},\n"
        else:
            text += f"    {{{offsets[entry]}, {len(entry)}}},  // {index}: {readable(entry)}\n"
    text += "};\n"
    text += emit.array("uint16_t", f"{upper}_DISPLACEMENTS", table.displacements, per_line=16)
    return text, offsets


def generate(ucd, root: pathlib.Path) -> dict[str, str]:
    del ucd
    lists = read_lists(root)
    tables = {}
    for name in LANGUAGES:
        if name in MATCHED_IN_CODE:
            continue
        table = PerfectHash(lists[name])
        table.prove(name)
        tables[name] = table
    # Membership over every other list's entries (and their prefixes) must agree with the lists.
    candidates = {e for entries in lists.values() for e in entries}
    candidates |= {e[:k] for e in set(candidates) for k in range(len(e))}
    for name, table in tables.items():
        members = set(lists[name])
        for candidate in candidates:
            if table.contains(candidate) != (candidate in members):
                raise SystemExit(f"stop words: {name}: membership of {candidate!r} is wrong")

    text = emit.header("Perfect-hash sets of the stop-word lists other than English.", includes=("<cstdint>",))
    text += (
        "// Hash: h = OFFSET_BASIS ^ seed; per byte h = (h ^ byte) * PRIME; then h ^= h >> FINAL_SHIFT,\n"
        "// h *= FINAL_MULTIPLIER, h ^= h >> FINAL_SHIFT. bucket = h >> bucket_shift;\n"
        "// slot = (uint32_t(h) ^ displacements[bucket]) & slot_mask.\n"
    )
    text += emit.scalar("uint64_t", "STOP_WORD_HASH_OFFSET_BASIS", OFFSET_BASIS, hex_digits=16)
    text += emit.scalar("uint64_t", "STOP_WORD_HASH_PRIME", PRIME, hex_digits=16)
    text += emit.scalar("uint64_t", "STOP_WORD_HASH_FINAL_MULTIPLIER", FINAL_MULTIPLIER, hex_digits=16)
    text += emit.scalar("unsigned", "STOP_WORD_HASH_FINAL_SHIFT", FINAL_SHIFT) + "\n"
    text += (
        "// Where an entry lies in its set's pool; length 0 marks an empty slot.\n"
        "struct StopWordSlot {\n"
        "    uint16_t offset;\n"
        "    uint16_t length;\n"
        "};\n\n"
        "// One language's set. A language matched in code has an empty set (no pool, no slots, max_length 0).\n"
        "struct StopWordSet {\n"
        "    const char* pool;\n"
        "    const StopWordSlot* slots;\n"
        "    const uint16_t* displacements;\n"
        "    uint64_t seed;\n"
        "    uint32_t slot_mask;\n"
        "    uint32_t bucket_shift;\n"
        "    uint32_t max_length;  // longest entry in bytes: longer terms are rejected unhashed\n"
        "    uint32_t entry_count;\n"
        "};\n\n"
    )
    for name, table in tables.items():
        text += render_set(name, table)[0]

    text += "// Indexed by the value of snippet::Language (Danish = 0 .. Swedish = 12).\n"
    text += f"inline constexpr unsigned STOP_WORD_SET_COUNT = {len(LANGUAGES)};\n"
    text += f"inline constexpr StopWordSet STOP_WORD_SETS[{len(LANGUAGES)}] = {{\n"
    for value, name in enumerate(LANGUAGES):
        if name in MATCHED_IN_CODE:
            text += f"    {{nullptr, nullptr, nullptr, 0, 0, 0, 0, {len(lists[name])}}},  // {value} {name}: matched in code\n"
            continue
        t = tables[name]
        upper = name.upper()
        text += (
            f"    {{{upper}_POOL, {upper}_SLOTS, {upper}_DISPLACEMENTS, {t.seed}, 0x{t.slot_count - 1:X}, "
            f"{64 - t.bucket_bits}, {max(len(e) for e in t.entries)}, {len(t.entries)}}},  // {value} {name}\n"
        )
    text += "};\n\n"
    text += emit.footer()
    return {OUTPUT: text}
