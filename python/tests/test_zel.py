"""The zel module over libzel, held against the zel command (ZEL_PROGRAM)
for the same archives: its records, bytes, streams, faults, extraction,
archives written, errors, and the JSON example's round trip."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import zel

ZEL = os.environ.get("ZEL_PROGRAM", "zel")
EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "zel_json.py"


def run_zel(*args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([ZEL, *args], cwd=cwd, capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C.UTF-8"})


def text_bytes(size: int, seed: int) -> bytes:
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\xe8\xa1\xa8\xe7\xa4\xba", b"\n"]
    out = bytearray()
    while len(out) < size:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[seed % len(words)] + b" "
    return bytes(out[:size])


@pytest.fixture
def tree(tmp_path: Path) -> Path:
    files = {
        "a.txt": text_bytes(30000, 1),
        "表示.txt": "表示のテキスト\n".encode("cp932"),
        "text/intro.txt": text_bytes(5000, 2),
        "noise.bin": os.urandom(4000),
        "empty": b"",
    }
    for name, data in files.items():
        path = tmp_path / "tree" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    assert run_zel("create", "-C", "tree", "game.zel", ".", cwd=tmp_path).returncode == 0
    return tmp_path


def test_records_bytes_and_streams_are_the_archives(tree: Path) -> None:
    listed = json.loads(run_zel("list", "--json", "game.zel", cwd=tree).stdout)[0]["records"]
    with zel.open(tree / "game.zel") as archive:
        records = list(archive)
        assert len(archive) == len(listed)
        for record, row in zip(records, listed):
            assert record.name == row["name"]
            assert record.name_bytes.hex() == row["nameBytes"]
            assert (record.method, record.size, record.packed_size, record.offset) == (
                row["method"], row["size"], row["packedSize"], row["offset"])
            assert (record.prefix.hex() if record.prefix is not None else None) == row["prefix"]
            name = record.name.replace("\\", "/")
            data = (tree / "tree" / name).read_bytes()
            assert archive.read(record.name) == data
            assert archive.read(name, strict=True) == data
            with archive.open(name) as stream:
                pieces = []
                while piece := stream.read(777):
                    pieces.append(piece)
            assert b"".join(pieces) == data
        assert "表示.txt" in archive and b"\x95\x5c\x8e\xa6.txt" in archive and "nope" not in archive
        with pytest.raises(zel.NoSuchEntryError, match="nope: no such entry in the archive"):
            archive.read("nope")
    with pytest.raises(ValueError, match="closed"):
        archive.read("a.txt")


def test_an_archive_opened_through_its_file_object(tree: Path) -> None:
    with (tree / "game.zel").open("rb") as file, zel.open(file) as archive:
        assert archive.read("a.txt") == (tree / "tree" / "a.txt").read_bytes()


def test_faults_and_errors_carry_zels_words(tree: Path) -> None:
    data = bytearray((tree / "game.zel").read_bytes())
    with zel.open(tree / "game.zel") as archive:
        damaged = archive.record(archive.index("a.txt"))
    data[damaged.offset + damaged.packed_size - 1] ^= 1  # the Adler-32 trailer
    (tree / "bad.zel").write_bytes(bytes(data))
    tested = run_zel("test", "bad.zel", cwd=tree)
    extracted = run_zel("extract", "-o", "cli", "bad.zel", cwd=tree)
    with zel.open(tree / "bad.zel") as archive:
        faults = archive.test()
        assert [f"{f.index} {f.name}: {f.message}" for f in faults] == tested.stdout.splitlines()[:-1]
        with pytest.raises(zel.DamagedRecordError) as raised:
            archive.read("a.txt")
        assert f"zel: {raised.value.message}" in extracted.stderr
        with pytest.raises(zel.DamagedRecordError):
            with archive.open("a.txt") as stream:
                stream.read()
        outcomes = archive.extract(tree / "lib")
    assert [(o.name, o.outcome) for o in outcomes if o.outcome != "written"] == [("a.txt", "failed")]
    assert sorted(p.relative_to(tree / "lib") for p in (tree / "lib").rglob("*")) == sorted(
        p.relative_to(tree / "cli") for p in (tree / "cli").rglob("*"))
    with pytest.raises(zel.Error, match="no such file") as missing:
        zel.open(tree / "missing.zel")
    assert type(missing.value) is zel.Error
    with pytest.raises(zel.Error, match="not a zel archive"):
        zel.open(tree / "tree" / "a.txt")
    for refused in ("../up", "0123456789abcdefg", "a\u00a5b"):
        with pytest.raises(zel.RefusedNameError):
            zel.create(tree / "refused.zel", [(refused, b"x")])
    assert not (tree / "refused.zel").exists()
    assert sorted(os.listdir(tree)) == ["bad.zel", "cli", "game.zel", "lib", "tree"]


def test_created_archives_are_zel_creates(tree: Path) -> None:
    names = ["a.txt", "empty", "noise.bin", "text/intro.txt", "表示.txt"]
    run_zel("create", "-C", "tree", "cli.zel", *names, cwd=tree)
    entries = [(name, (tree / "tree" / name) if i % 2 else (tree / "tree" / name).read_bytes())
               for i, name in enumerate(names)]
    zel.create(tree / "lib.zel", entries)
    assert (tree / "lib.zel").read_bytes() == (tree / "cli.zel").read_bytes()
    with (tree / "tree" / "a.txt").open("rb") as file:
        zel.create(tree / "stored.zel", [("a.txt", file)], level=0)
    with zel.open(tree / "stored.zel") as archive:
        assert archive.record(0).method == "stored"
    with pytest.raises(ValueError):
        zel.create(tree / "x.zel", [], level=10)


def test_updates_keep_unchanged_payloads(tree: Path) -> None:
    before = (tree / "game.zel").read_bytes()
    (tree / "tree" / "a.txt").write_bytes(b"edited")
    (tree / "cli.zel").write_bytes(before)
    run_zel("update", "-C", "tree", "cli.zel", ".", cwd=tree)
    everything = [(str(p.relative_to(tree / "tree")), p) for p in sorted((tree / "tree").rglob("*")) if p.is_file()]
    zel.update(tree / "game.zel", everything, level=1)
    assert (tree / "game.zel").read_bytes() == (tree / "cli.zel").read_bytes()
    zel.update(tree / "game.zel", [("new.txt", b"new")], remove=["noise.bin"], rename={"empty": "text/void"})
    with zel.open(tree / "game.zel") as archive:
        assert [r.name for r in archive] == ["a.txt", "text\\void", "text\\intro.txt", "表示.txt", "new.txt"]
        assert archive.read("new.txt") == b"new"
    with pytest.raises(zel.NoSuchEntryError):
        zel.update(tree / "game.zel", remove=["noise.bin"])


def test_the_json_example_packs_an_edit_back_like_the_original(tree: Path) -> None:
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    dumped = subprocess.run([sys.executable, str(EXAMPLE), "dump", "game.zel", "texts.json"], cwd=tree, env=env)
    assert dumped.returncode == 0
    texts = json.loads((tree / "texts.json").read_text(encoding="utf-8"))
    assert texts["表示.txt"] == "表示のテキスト\n"
    assert "noise.bin" not in texts
    subprocess.run([sys.executable, str(EXAMPLE), "pack", "game.zel", "texts.json", "same.zel"], cwd=tree, env=env,
                   check=True)
    assert (tree / "same.zel").read_bytes() == (tree / "game.zel").read_bytes()
    texts["表示.txt"] = "書き換えた\n"
    (tree / "texts.json").write_text(json.dumps(texts, ensure_ascii=False), encoding="utf-8")
    subprocess.run([sys.executable, str(EXAMPLE), "pack", "game.zel", "texts.json", "edited.zel"], cwd=tree, env=env,
                   check=True)
    payloads = run_zel("diff", "--payloads", "game.zel", "edited.zel", cwd=tree)
    assert payloads.stdout.splitlines() == ["M 表示.txt"]
    with zel.open(tree / "edited.zel") as archive:
        assert archive.read("表示.txt").decode("cp932") == "書き換えた\n"


def test_names_round_trip_or_fail() -> None:
    assert zel.name_from_text("text/表示.txt") == b"text\\\x95\x5c\x8e\xa6.txt"
    assert zel.name_to_text(b"text\\\x95\x5c\x8e\xa6.txt") == "text\\表示.txt"
    with pytest.raises(zel.RefusedNameError):
        zel.name_to_text(b"\xfa\x4a")  # the IBM code of Ⅰ comes back as the NEC one
    assert zel.name_to_text(b"a\x81", lossy=True) == "a\ufffd"
