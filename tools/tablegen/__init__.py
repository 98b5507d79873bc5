"""Pieces of tools/generate_tables.py: Unicode data parsing, C++ emission and one module per table family."""
