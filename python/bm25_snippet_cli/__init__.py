"""The `bm25-snippet` command: the passages of each file that best match a query.

The command is a shell over the `bm25_snippet` library; everything it knows about windows,
languages, scores and matches comes from `bm25_snippet.passages`. Run `bm25-snippet --help`.
"""

from bm25_snippet_cli.cli import main

__all__ = ["main"]
