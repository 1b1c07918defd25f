#!/bin/sh
# pip install --no-index of the package into a fresh virtual environment:
# nothing may come from an index. Then the installed module reads the
# sample archive through the libzel given.
#   python_install.sh PYTHON PACKAGE LIBZEL WORK SAMPLE
set -eu
python=$1 package=$2 library=$3 work=$4 sample=$5
rm -rf "$work"
mkdir -p "$work"
export PYTHONDONTWRITEBYTECODE=1 PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --quiet "$package"
cd "$work"
ZEL_LIBRARY=$library "$work/venv/bin/python" - "$sample" <<'PY'
import sys
from importlib.resources import files

import zel

assert files("zel").joinpath("py.typed").is_file(), "py.typed is installed"
with zel.open(sys.argv[1]) as archive:
    names = [record.name for record in archive]
    assert names == ["readme.txt", "words.txt", "gradient.raw"], names
    assert archive.read("readme.txt").startswith(b"This is the sample archive")
print("installed zel", zel.__version__, "over libzel", zel.library_version())
PY
