"""Building code point tries in the small layout read by src/codepointtrie/cptrie.hpp.

Layout (the C++ header's essay has the full picture): entries 0..63 of `index` give the data
position of each 64-value block below U+1000; from entry 64 the index-1 table has one entry per
16384 code points up to high_start, naming index-2 blocks of 32 entries, which name index-3 blocks
of 32 entries (16-bit, or the 18-bit grouped form when a data position exceeds 0xFFFF), which name
data blocks of 16 values. `data` ends with the high value and the error value.

The builder shares equal blocks at every level: each new 16-value data block and each 16-bit
index block of 32 entries is placed over an existing run of equal entries when there is one (at any
offset) or over the tail of its array when they overlap. A 64-value null block serves both the
direct and the three-level part. `get` and
`get_range` below follow the C++ code step by step; `build` reads every trie back with them over
the whole code space before returning it.
"""

from __future__ import annotations

import itertools
from dataclasses import dataclass

from . import emit

MAX_CODE_POINT = 0x10FFFF
CODE_POINT_LIMIT = MAX_CODE_POINT + 1

FAST_SHIFT = 6
FAST_DATA_BLOCK_LENGTH = 1 << FAST_SHIFT
FAST_DATA_MASK = FAST_DATA_BLOCK_LENGTH - 1
SMALL_LIMIT = 0x1000
SMALL_MAX = SMALL_LIMIT - 1
FAST_INDEX_LENGTH = SMALL_LIMIT >> FAST_SHIFT

SHIFT_3 = 4
SHIFT_2 = 5 + SHIFT_3
SHIFT_1 = 5 + SHIFT_2
INDEX_1_OFFSET = FAST_INDEX_LENGTH
INDEX_2_BLOCK_LENGTH = 1 << (SHIFT_1 - SHIFT_2)
INDEX_2_MASK = INDEX_2_BLOCK_LENGTH - 1
INDEX_3_BLOCK_LENGTH = 1 << (SHIFT_2 - SHIFT_3)
INDEX_3_MASK = INDEX_3_BLOCK_LENGTH - 1
SMALL_DATA_BLOCK_LENGTH = 1 << SHIFT_3
SMALL_DATA_MASK = SMALL_DATA_BLOCK_LENGTH - 1
CP_PER_INDEX_1_ENTRY = 1 << SHIFT_1
CP_PER_INDEX_2_ENTRY = 1 << SHIFT_2

INDEX_3_18BIT_FLAG = 0x8000
INDEX_OFFSET_MASK = INDEX_3_18BIT_FLAG - 1
INDEX_3_GROUP_SHIFT = 3
INDEX_3_GROUP_ENTRIES = 1 << INDEX_3_GROUP_SHIFT
INDEX_3_GROUP_MASK = INDEX_3_GROUP_ENTRIES - 1
INDEX_3_GROUP_WORDS = INDEX_3_GROUP_ENTRIES + 1
INDEX_3_18BIT_HIGH_MASK = 0x30000
MAX_DATA_POSITION = (1 << 18) - 1

HIGH_VALUE_NEG_DATA_OFFSET = 2
ERROR_VALUE_NEG_DATA_OFFSET = 1

VALUE_LIMITS = {"uint8_t": 0xFF, "uint16_t": 0xFFFF}


@dataclass
class Trie:
    index: list[int]
    data: list[int]
    high_start: int
    null_value: int
    null_index_block: int
    null_data_block: int
    error_value: int

    # -- reading, the same steps as CodePointTrie in cptrie.hpp -------------------------------

    def _value_at(self, position: int) -> int:
        return self.data[position] if 0 <= position < len(self.data) else self.error_value

    def _read_index(self, i: int) -> int | None:
        return self.index[i] if i < len(self.index) else None

    def _index_3_block(self, c: int) -> int | None:
        i2_block = self._read_index(INDEX_1_OFFSET + (c >> SHIFT_1))
        if i2_block is None:
            return None
        return self._read_index(i2_block + ((c >> SHIFT_2) & INDEX_2_MASK))

    def _data_block(self, block: int, i3: int) -> int | None:
        if not block & INDEX_3_18BIT_FLAG:
            return self._read_index(block + i3)
        group = (block & INDEX_OFFSET_MASK) + (i3 & ~INDEX_3_GROUP_MASK) + (i3 >> INDEX_3_GROUP_SHIFT)
        j = i3 & INDEX_3_GROUP_MASK
        high = self._read_index(group)
        low = self._read_index(group + 1 + j)
        if high is None or low is None:
            return None
        return ((high << (2 + 2 * j)) & INDEX_3_18BIT_HIGH_MASK) | low

    def _check_small_layout(self) -> None:
        if self.high_start <= SMALL_LIMIT:
            raise AssertionError("code_point < self.header.high_start && self.header.high_start > SMALL_LIMIT")

    def _position_of(self, c: int) -> int:
        if c <= SMALL_MAX:
            block = self._read_index(c >> FAST_SHIFT)
            return len(self.data) - ERROR_VALUE_NEG_DATA_OFFSET if block is None else block + (c & FAST_DATA_MASK)
        self._check_small_layout()
        if c >= self.high_start:
            return len(self.data) - HIGH_VALUE_NEG_DATA_OFFSET
        block = self._index_3_block(c)
        d = None if block is None else self._data_block(block, (c >> SHIFT_3) & INDEX_3_MASK)
        if d is None:
            return len(self.data) - ERROR_VALUE_NEG_DATA_OFFSET
        return d + (c & SMALL_DATA_MASK)

    def get(self, c: int) -> int:
        return self._value_at(self._position_of(c))

    def high_value(self) -> int:
        return self._value_at(len(self.data) - HIGH_VALUE_NEG_DATA_OFFSET)

    def _first_difference(self, block: int, offset: int, length: int, v: int) -> int:
        for k in range(offset, length):
            if self._value_at(block + k) != v:
                return k
        return length

    def get_range(self, start: int) -> tuple[int, int, int] | None:
        """(start, end, value) of the run of equal values from start, or None past U+10FFFF."""
        if start > MAX_CODE_POINT:
            return None
        if start > SMALL_MAX:
            self._check_small_layout()
            if start >= self.high_start:
                return (start, MAX_CODE_POINT, self.high_value())
        v = self.get(start)
        error_result = self._value_at(len(self.data) - ERROR_VALUE_NEG_DATA_OFFSET)
        previous_data = None
        previous_index_3 = None
        c = start

        while c <= SMALL_MAX:
            offset = c & FAST_DATA_MASK
            block = self._read_index(c >> FAST_SHIFT)
            if block is None:
                if error_result != v:
                    return (start, c - 1, v)
            elif offset == 0 and block == previous_data:
                pass
            elif offset == 0 and block == self.null_data_block:
                if self.null_value != v:
                    return (start, c - 1, v)
                previous_data = block
            else:
                k = self._first_difference(block, offset, FAST_DATA_BLOCK_LENGTH, v)
                if k < FAST_DATA_BLOCK_LENGTH:
                    return (start, c - offset + k - 1, v)
                if offset == 0:
                    previous_data = block
            c = c - offset + FAST_DATA_BLOCK_LENGTH
        self._check_small_layout()

        while c < self.high_start:
            unit_start = c & ~(CP_PER_INDEX_2_ENTRY - 1)
            unit_end = unit_start + CP_PER_INDEX_2_ENTRY
            block = self._index_3_block(c)
            if block is None:
                if error_result != v:
                    return (start, c - 1, v)
                c = unit_end
                continue
            whole_unit = c == unit_start
            if whole_unit and block == previous_index_3:
                c = unit_end
                continue
            if block == self.null_index_block:
                if self.null_value != v:
                    return (start, c - 1, v)
                previous_index_3 = block
                previous_data = self.null_data_block
                c = unit_end
                continue
            for i3 in range((c >> SHIFT_3) & INDEX_3_MASK, INDEX_3_BLOCK_LENGTH):
                offset = c & SMALL_DATA_MASK
                d = self._data_block(block, i3)
                if d is None:
                    if error_result != v:
                        return (start, c - 1, v)
                elif offset == 0 and d == previous_data:
                    pass
                elif offset == 0 and d == self.null_data_block:
                    if self.null_value != v:
                        return (start, c - 1, v)
                    previous_data = d
                else:
                    k = self._first_difference(d, offset, SMALL_DATA_BLOCK_LENGTH, v)
                    if k < SMALL_DATA_BLOCK_LENGTH:
                        return (start, c - offset + k - 1, v)
                    if offset == 0:
                        previous_data = d
                c = c - offset + SMALL_DATA_BLOCK_LENGTH
            if whole_unit:
                previous_index_3 = block

        return (start, MAX_CODE_POINT if self.high_value() == v else self.high_start - 1, v)

    def size_bytes(self, value_type: str) -> int:
        return 2 * len(self.index) + len(self.data) * (1 if value_type == "uint8_t" else 2)


def _high_start_for(values: list[int]) -> int:
    """Lowest multiple of 512 above SMALL_LIMIT from which every value equals that of U+10FFFF."""
    high_value = values[MAX_CODE_POINT]
    last = MAX_CODE_POINT
    while last >= 0 and values[last] == high_value:
        last -= 1
    high_start = (last + CP_PER_INDEX_2_ENTRY) // CP_PER_INDEX_2_ENTRY * CP_PER_INDEX_2_ENTRY
    return max(high_start, SMALL_LIMIT + CP_PER_INDEX_2_ENTRY)


class _Packer:
    """A growing array that places each new block over an equal run of existing entries when
    there is one (at any offset, for blocks of the window length) or over the tail of the array."""

    def __init__(self, window: int, reserved: list[int] | None = None) -> None:
        self.window = window
        # Entries before `floor` are not blocks (and may still change): never shared.
        self.items: list[int] = list(reserved or [])
        self.floor = len(self.items)
        self.windows: dict[tuple[int, ...], int] = {}
        self.blocks: dict[tuple[int, ...], int] = {}

    def _index_windows(self, first_new: int) -> None:
        for i in range(max(self.floor, first_new - self.window + 1), len(self.items) - self.window + 1):
            self.windows.setdefault(tuple(self.items[i : i + self.window]), i)

    def add(self, block: tuple[int, ...], shared: bool = True) -> int:
        """Position of `block` in the array; without `shared`, only an equal earlier block is reused."""
        position = self.blocks.get(block)
        if position is None and shared and len(block) == self.window:
            position = self.windows.get(block)
        if position is not None:
            return position
        overlap = min(len(block) - 1, len(self.items) - self.floor) if shared else 0
        while overlap > 0 and self.items[len(self.items) - overlap :] != list(block[:overlap]):
            overlap -= 1
        position = len(self.items) - overlap
        old_length = len(self.items)
        self.items.extend(block[overlap:])
        self._index_windows(old_length)
        self.blocks[block] = position
        return position


def _index_3_words(entries: list[int]) -> tuple[bool, list[int]]:
    """An index-3 block in its stored form: (is 18-bit, words)."""
    if max(entries) <= 0xFFFF:
        return False, list(entries)
    words = []
    for g in range(0, INDEX_3_BLOCK_LENGTH, INDEX_3_GROUP_ENTRIES):
        group = entries[g : g + INDEX_3_GROUP_ENTRIES]
        high = 0
        for j, entry in enumerate(group):
            high |= (entry >> 16) << (14 - 2 * j)
        words.append(high)
        words += [entry & 0xFFFF for entry in group]
    return True, words


def build(values: list[int], null_value: int, error_value: int, value_type: str, name: str,
          expected_high_start: int | None = None) -> Trie:
    """A small-layout trie holding values[c] for every code point c, verified before it returns."""
    if len(values) != CODE_POINT_LIMIT:
        raise SystemExit(f"{name}: need one value per code point")
    limit = VALUE_LIMITS[value_type]
    if max(values) > limit or max(null_value, error_value) > limit:
        raise SystemExit(f"{name}: a value does not fit {value_type}")
    high_start = _high_start_for(values)
    if expected_high_start is not None and high_start != expected_high_start:
        raise SystemExit(f"{name}: high_start U+{high_start:04X}, expected U+{expected_high_start:04X}")
    high_value = values[MAX_CODE_POINT]

    # Direct blocks come first, appended whole and shared only with an equal direct block; the null
    # block among them is 64 long so that it serves the direct and the three-level part alike.
    data = _Packer(SMALL_DATA_BLOCK_LENGTH)
    fast_index = []
    for c in range(0, SMALL_LIMIT, FAST_DATA_BLOCK_LENGTH):
        fast_index.append(data.add(tuple(values[c : c + FAST_DATA_BLOCK_LENGTH]), shared=False))
    null_data_block = data.add((null_value,) * FAST_DATA_BLOCK_LENGTH, shared=False)
    null_small = (null_value,) * SMALL_DATA_BLOCK_LENGTH

    # Index-3 blocks as lists of data positions, per 512 code points from SMALL_LIMIT.
    index_3_entries: dict[int, list[int]] = {}
    for unit in range(SMALL_LIMIT, high_start, CP_PER_INDEX_2_ENTRY):
        entries = []
        for c in range(unit, unit + CP_PER_INDEX_2_ENTRY, SMALL_DATA_BLOCK_LENGTH):
            block = tuple(values[c : c + SMALL_DATA_BLOCK_LENGTH])
            entries.append(null_data_block if block == null_small else data.add(block))
        index_3_entries[unit] = entries
    data_items = data.items + [high_value, error_value]
    if len(data_items) - 1 > MAX_DATA_POSITION:
        raise SystemExit(f"{name}: data too long for 18-bit positions")

    # Index-3 blocks follow index-1 so that their offsets stay within 15 bits; index-2 blocks last.
    index_1_length = (high_start + CP_PER_INDEX_1_ENTRY - 1) // CP_PER_INDEX_1_ENTRY
    index = _Packer(INDEX_3_BLOCK_LENGTH, reserved=fast_index + [0] * index_1_length)

    def place_index_3(entries: list[int]) -> int:
        wide, words = _index_3_words(entries)
        offset = index.add(tuple(words), shared=not wide)
        if offset > INDEX_OFFSET_MASK:
            raise SystemExit(f"{name}: index-3 offset beyond 15 bits")
        return offset | (INDEX_3_18BIT_FLAG if wide else 0)

    null_index_block = place_index_3([null_data_block] * INDEX_3_BLOCK_LENGTH)
    if null_index_block & INDEX_3_18BIT_FLAG:
        raise SystemExit(f"{name}: the null data block must have a 16-bit position")
    unit_blocks = {unit: place_index_3(entries) for unit, entries in index_3_entries.items()}

    for i1 in range(index_1_length):
        block = []
        for i2 in range(INDEX_2_BLOCK_LENGTH):
            unit = i1 * CP_PER_INDEX_1_ENTRY + i2 * CP_PER_INDEX_2_ENTRY
            block.append(unit_blocks.get(unit, null_index_block))
        index.items[INDEX_1_OFFSET + i1] = index.add(tuple(block))
    if len(index.items) > 0xFFFF:
        raise SystemExit(f"{name}: index too long")

    trie = Trie(index.items, data_items, high_start, null_value, null_index_block, null_data_block, error_value)
    verify(trie, values, name)
    return trie


def verify(trie: Trie, values: list[int], name: str) -> None:
    """Reads the trie back with get over every code point and with get_range over every run."""
    get = trie.get
    for c in range(CODE_POINT_LIMIT):
        if get(c) != values[c]:
            raise SystemExit(f"{name}: get(U+{c:04X}) = {get(c)}, expected {values[c]}")
    start = 0
    for value, run in itertools.groupby(values):
        end = start + sum(1 for _ in run) - 1
        found = trie.get_range(start)
        if found != (start, end, value):
            raise SystemExit(f"{name}: get_range(U+{start:04X}) = {found}, expected {(start, end, value)}")
        start = end + 1
    if trie.get_range(CODE_POINT_LIMIT) is not None:
        raise SystemExit(f"{name}: get_range past the code space")


def emit_trie(name: str, trie: Trie, value_type: str, description: str) -> str:
    """NAME_INDEX, NAME_DATA and the header scalars, for wrapping into a CodePointTrie."""
    digits = 2 if value_type == "uint8_t" else 4
    text = emit.array(
        "uint16_t", f"{name}_INDEX", trie.index, per_line=12, hex_digits=4,
        comment=f"{description}\nIndex: direct blocks, index-1, index-3 and index-2 blocks of the small trie layout.",
    )
    text += emit.array(
        value_type, f"{name}_DATA", trie.data, per_line=16 if digits == 2 else 12, hex_digits=digits,
        comment="Data: value blocks, then the high value and the error value.",
    )
    text += f"// {name}: {trie.size_bytes(value_type)} bytes in all.\n"
    text += emit.scalar("uint32_t", f"{name}_HIGH_START", trie.high_start, hex_digits=5)
    text += emit.scalar("uint32_t", f"{name}_NULL_VALUE", trie.null_value)
    text += emit.scalar("uint16_t", f"{name}_NULL_INDEX_BLOCK", trie.null_index_block, hex_digits=4)
    text += emit.scalar("uint32_t", f"{name}_NULL_DATA_BLOCK", trie.null_data_block, hex_digits=4)
    text += emit.scalar(value_type, f"{name}_ERROR_VALUE", trie.error_value) + "\n"
    return text
