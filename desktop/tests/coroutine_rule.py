#!/usr/bin/env python3
"""Fails when a lambda expression stands inside a co_await or co_return statement of the desktop
code. GCC 12 destroys the captures of such a closure twice (a use after free at run time), so
each lambda is named before the statement that awaits it."""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
found = []
for f in sorted(list(root.glob("desktop/**/*.cpp")) + list(root.glob("desktop/**/*.h"))):
    text = f.read_text(encoding="utf-8")
    for m in re.finditer(r"\bco_(await|return)\b", text):
        stmt = text[m.start():text.find(";", m.start())]
        if re.search(r"\[[^\]\[]*\]\s*(\(|\{|mutable)", stmt):
            found.append(f"{f}:{text.count(chr(10), 0, m.start()) + 1}: a lambda inside a co_{m.group(1)} statement")
if found:
    print("\n".join(found))
    sys.exit(1)
print("no lambda inside a co_await or co_return statement")
