"""The package's own PEP 517 backend: it builds the pure-Python wheel (and a
source archive) with the standard library alone, so that installing needs
nothing from a package index."""

from __future__ import annotations

import base64
import hashlib
import os
import tarfile
import zipfile
from pathlib import Path

NAME = "zel"
VERSION = "0.1.0"
ROOT = Path(__file__).resolve().parent.parent
TAG = "py3-none-any"
DIST_INFO = f"{NAME}-{VERSION}.dist-info"


def _metadata() -> str:
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {VERSION}\n"
        "Summary: Read, check, extract and write zel archives (KZRA) through libzel\n"
        "License: MIT\n"
        "Requires-Python: >=3.9\n"
        "Classifier: Typing :: Typed\n"
        "Description-Content-Type: text/markdown\n"
        "\n" + readme
    )


def _wheel_file() -> str:
    return f"Wheel-Version: 1.0\nGenerator: zel_backend {VERSION}\nRoot-Is-Purelib: true\nTag: {TAG}\n"


def _package_files() -> list[Path]:
    return sorted(p for p in (ROOT / NAME).rglob("*") if p.is_file() and "__pycache__" not in p.parts)


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings=None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None) -> str:
    folder = Path(metadata_directory) / DIST_INFO
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "METADATA").write_text(_metadata(), encoding="utf-8")
    (folder / "WHEEL").write_text(_wheel_file(), encoding="utf-8")
    return DIST_INFO


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    wheel_name = f"{NAME}-{VERSION}-{TAG}.whl"
    records = []
    # Fixed times and modes: the same sources give the same wheel.
    def add(archive: zipfile.ZipFile, name: str, data: bytes) -> None:
        info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, data)
        records.append(_record_line(name, data))

    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w") as archive:
        for path in _package_files():
            add(archive, path.relative_to(ROOT).as_posix(), path.read_bytes())
        add(archive, f"{DIST_INFO}/METADATA", _metadata().encode())
        add(archive, f"{DIST_INFO}/WHEEL", _wheel_file().encode())
        add(archive, f"{DIST_INFO}/top_level.txt", f"{NAME}\n".encode())
        record = "\n".join(records + [f"{DIST_INFO}/RECORD,,"]) + "\n"
        info = zipfile.ZipInfo(f"{DIST_INFO}/RECORD", date_time=(1980, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        archive.writestr(info, record)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None) -> str:
    base = f"{NAME}-{VERSION}"
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz") as archive:
        for path in [ROOT / "pyproject.toml", ROOT / "README.md", *sorted((ROOT / "build_backend").glob("*.py")),
                     *_package_files()]:
            archive.add(path, arcname=f"{base}/{path.relative_to(ROOT).as_posix()}")
    return name
