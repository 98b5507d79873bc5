"""Lets `python -m bm25_snippet_cli` stand in for the `bm25-snippet` script."""

from bm25_snippet_cli.cli import main

raise SystemExit(main())
