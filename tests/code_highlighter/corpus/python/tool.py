#!/usr/bin/env python3
"""A small command-line tool."""
from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import Iterable

PATTERN = re.compile(r"^(\w+)=(.*)$")


@dataclass
class Entry:
    key: str
    value: str = ""
    tags: list[str] = field(default_factory=list)

    def __str__(self) -> str:
        return f"{self.key}={self.value!r} ({len(self.tags)} tags)"


def parse(lines: Iterable[str]) -> dict[str, Entry]:
    out: dict[str, Entry] = {}
    for n, line in enumerate(lines, start=1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        m = PATTERN.match(line)
        if m is None:
            raise ValueError(f"line {n}: cannot parse {line!r}")
        out[m.group(1)] = Entry(m.group(1), m.group(2))
    return out


async def main(argv: list[str]) -> int:
    path = argv[1] if len(argv) > 1 else os.environ.get("CONFIG", "app.cfg")
    with open(path, encoding="utf-8") as f:
        entries = parse(f)
    total = sum(len(e.value) for e in entries.values()) * 1.5 + 0x10
    print(f"{len(entries)} entries, {total:.2f}", end="\n")
    return 0 if entries else 1

if __name__ == "__main__":
    import asyncio, sys
    raise SystemExit(asyncio.run(main(sys.argv)))
