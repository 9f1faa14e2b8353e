"""The city's districts, one per level, for the play scene (see district.py)."""
