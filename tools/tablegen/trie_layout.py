"""The layout constants of the code point tries (src/generated/code_point_trie_layout.hpp).

trie_builder builds every trie in this layout, and src/codepointtrie/cptrie.hpp reads them: the
header takes its constants from here, derives its own masks and lengths from them and checks each
derived one against the builder's value with a static_assert, so the builder and the reader cannot
disagree on a block size or a flag without the build failing.
"""

from __future__ import annotations

import pathlib

from . import emit, trie_builder

OUTPUT = "code_point_trie_layout.hpp"

# (C++ type, name) of every constant, in trie_builder's order; the first group is what the
# reader is built on, the rest what it derives and checks.
PRIMARY = (
    ("unsigned", "FAST_SHIFT"),
    ("char32_t", "SMALL_LIMIT"),
    ("unsigned", "SHIFT_3"),
    ("unsigned", "SHIFT_2"),
    ("unsigned", "SHIFT_1"),
    ("uint16_t", "INDEX_3_18BIT_FLAG"),
    ("unsigned", "INDEX_3_GROUP_SHIFT"),
    ("uint32_t", "INDEX_3_18BIT_HIGH_MASK"),
    ("size_t", "HIGH_VALUE_NEG_DATA_OFFSET"),
    ("size_t", "ERROR_VALUE_NEG_DATA_OFFSET"),
)
DERIVED = (
    ("uint32_t", "FAST_DATA_BLOCK_LENGTH"),
    ("uint32_t", "FAST_INDEX_LENGTH"),
    ("uint32_t", "INDEX_1_OFFSET"),
    ("uint32_t", "INDEX_2_BLOCK_LENGTH"),
    ("uint32_t", "INDEX_3_BLOCK_LENGTH"),
    ("uint32_t", "SMALL_DATA_BLOCK_LENGTH"),
    ("uint32_t", "INDEX_3_GROUP_ENTRIES"),
    ("uint32_t", "INDEX_3_GROUP_WORDS"),
    ("uint16_t", "INDEX_OFFSET_MASK"),
)

# Flags, masks and limits read best in hexadecimal.
HEX_DIGITS = {"SMALL_LIMIT": 4, "INDEX_3_18BIT_FLAG": 4, "INDEX_3_18BIT_HIGH_MASK": 5, "INDEX_OFFSET_MASK": 4}


def generate(ucd, root: pathlib.Path) -> dict[str, str]:
    del ucd, root
    text = emit.header(
        "Layout constants of the code point tries, as tools/tablegen/trie_builder.py builds them.",
        includes=("<cstddef>", "<cstdint>"),
        source="tools/tablegen/trie_builder.py",
    )
    text += "namespace trie_layout {\n\n"
    for c_type, name in PRIMARY:
        text += emit.scalar(c_type, name, getattr(trie_builder, name), hex_digits=HEX_DIGITS.get(name))
    text += "\n// Derived by the builder; the reader derives them too and compares.\n"
    for c_type, name in DERIVED:
        text += emit.scalar(c_type, name, getattr(trie_builder, name), hex_digits=HEX_DIGITS.get(name))
    text += "\n}  // namespace trie_layout\n\n"
    text += emit.footer()
    return {OUTPUT: text}
