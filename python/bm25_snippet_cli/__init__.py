"""The `bm25-snippet` command: the best-matching passage of each file for a query.

The command is a thin shell over the native module `_snippet`; everything it knows about windows,
languages and scoring comes from `_snippet.bm25_snippet_with_stride`. Run `bm25-snippet --help`.
"""

from bm25_snippet_cli.cli import main

__all__ = ["main"]
