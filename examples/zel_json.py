#!/usr/bin/env python3
"""Every text entry of a zel archive to a UTF-8 JSON file, and back.

    zel_json.py dump game.zel texts.json            # {"name": "text", ...}
    zel_json.py pack game.zel texts.json new.zel     # game.zel with the edited texts

A text entry is one whose bytes are code page 932 text with no control
bytes but tab, CR and LF. pack writes every record of the original, the
texts from the JSON file in code page 932, as ``zel create --like`` does:
the original's order, and its payloads and prefixes where an entry is
unchanged, so that an unedited JSON file gives the original archive again.
"""

from __future__ import annotations

import json
import sys
from pathlib import Path
from typing import Optional

import zel

CONTROLS = {chr(c) for c in range(32)} - {"\t", "\r", "\n"} | {"\x7f"}


def as_text(data: bytes) -> Optional[str]:
    """The entry's text, or None when it is no text."""
    try:
        text = data.decode("cp932")
    except UnicodeDecodeError:
        return None
    return None if any(c in CONTROLS for c in text) else text


def dump(archive_path: str, json_path: str) -> None:
    texts: dict[str, str] = {}
    with zel.open(archive_path) as archive:
        for record in archive:
            text = as_text(archive.read(record))
            if text is not None:
                texts[record.name] = text
    Path(json_path).write_text(json.dumps(texts, ensure_ascii=False, indent=2) + "\n", encoding="utf-8")
    print(f"{len(texts)} text entries of {archive_path} in {json_path}")


def pack(archive_path: str, json_path: str, output: str) -> None:
    texts: dict[str, str] = json.loads(Path(json_path).read_text(encoding="utf-8"))
    entries = []
    with zel.open(archive_path) as original:
        for record in original:
            if record.name in texts:
                entries.append((record.name, texts.pop(record.name).encode("cp932")))
            else:
                entries.append((record.name, original.read(record)))
        # Texts of names the original lacks become new records behind.
        entries += [(name, text.encode("cp932")) for name, text in texts.items()]
        zel.create(output, entries, like=original)
    print(f"{output}: {len(entries)} records, like {archive_path}")


def main(argv: list[str]) -> int:
    try:
        if len(argv) == 4 and argv[1] == "dump":
            dump(argv[2], argv[3])
        elif len(argv) == 5 and argv[1] == "pack":
            pack(argv[2], argv[3], argv[4])
        else:
            print("usage: zel_json.py dump ARCHIVE JSON | "
                  "pack ORIGINAL JSON OUTPUT", file=sys.stderr)
            return 2
    except (zel.Error, UnicodeEncodeError, OSError, ValueError) as error:
        print(f"zel_json.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
