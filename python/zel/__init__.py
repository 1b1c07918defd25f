"""Read, check, extract and write zel archives (files that begin with ``KZRA``).

The module calls libzel, the C library of the ``zel`` command, through
ctypes: the same reader, checks and writer, no compiler needed. It finds
the library through the ``ZEL_LIBRARY`` environment variable (a path), or
else through the system's loader: ``libzel.so.0`` on Linux, ``zel.dll`` on
Windows (beside the program, on ``PATH``, or in a folder given to
``os.add_dll_directory``).

    >>> import zel
    >>> with zel.open("game.zel") as archive:
    ...     for record in archive:
    ...         print(record.name, record.size)
    ...     text = archive.read("表示.txt")
    ...     with archive.open("big.bin") as stream:
    ...         head = stream.read(16)

Entry names are ``str`` (their code page 932 bytes converted) or ``bytes``
(as the archive holds them); ``/`` and ``\\`` both separate folders.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import io
import os
import sys
import threading
from dataclasses import dataclass
from typing import IO, Callable, Iterable, Iterator, Mapping, Optional, Sequence, Tuple, Union

__all__ = [
    "Archive",
    "DamagedRecordError",
    "Error",
    "Fault",
    "NoSuchEntryError",
    "Outcome",
    "Record",
    "RefusedNameError",
    "create",
    "library_version",
    "name_from_text",
    "name_to_text",
    "open",
    "update",
]

__version__ = "0.1.0"

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Name = Union[str, bytes]
# What an entry is made of: its bytes, a path to a file, or a binary file
# object read to its end.
Source = Union[bytes, bytearray, memoryview, PathLike, IO[bytes]]

# ---- The library ---------------------------------------------------------

_MESSAGE_SIZE = 1024
_OK = 0
_E_DAMAGED = 4
_E_NAME = 5
_E_NOT_FOUND = 6
_E_BUFFER = 7
_E_FAILED = 12
_STRICT = 1
_LEVEL_DEFAULT = -1
_EXTRACT_KEEP = 1
_EXTRACT_RAW_NAMES = 2
_NAME_LOSSY = 1
_OUTCOMES = {0: "written", 1: "kept", 2: "skipped", 3: "failed"}


class _ErrorRecord(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int32), ("fault", ctypes.c_int32),
                ("message", ctypes.c_char * _MESSAGE_SIZE)]


class _RecordInfo(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint32), ("method", ctypes.c_int32), ("size", ctypes.c_uint32),
                ("packed_size", ctypes.c_uint32), ("offset", ctypes.c_uint32),
                ("name_length", ctypes.c_uint32), ("inside", ctypes.c_int32),
                ("has_prefix", ctypes.c_int32), ("name", ctypes.c_uint8 * 20),
                ("prefix", ctypes.c_uint8 * 36)]


class _ResultInfo(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint32), ("outcome", ctypes.c_int32), ("fault", ctypes.c_int32),
                ("name", ctypes.c_char_p), ("message", ctypes.c_char_p), ("notes", ctypes.c_char_p)]


_SINK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t)
_SOURCE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t,
                           ctypes.POINTER(ctypes.c_size_t))
_TELL = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_ResultInfo))

_P = ctypes.c_void_p
_E = ctypes.POINTER(_ErrorRecord)
_U32 = ctypes.c_uint32
_I32 = ctypes.c_int32
_SIZE = ctypes.c_size_t
_PU32 = ctypes.POINTER(ctypes.c_uint32)
_PSIZE = ctypes.POINTER(ctypes.c_size_t)
_STR = ctypes.c_char_p

_SIGNATURES = {
    "zel_version": (_STR, []),
    "zel_open": (ctypes.c_int, [_STR, ctypes.POINTER(_P), _E]),
    "zel_open_descriptor": (ctypes.c_int, [ctypes.c_ssize_t, _STR, ctypes.POINTER(_P), _E]),
    "zel_close": (None, [_P]),
    "zel_count": (ctypes.c_int, [_P, _PU32, _E]),
    "zel_record_at": (ctypes.c_int, [_P, _U32, ctypes.POINTER(_RecordInfo), _E]),
    "zel_find": (ctypes.c_int, [_P, _STR, _PU32, _E]),
    "zel_find_bytes": (ctypes.c_int, [_P, _STR, _SIZE, _PU32, _E]),
    "zel_read_buffer": (ctypes.c_int, [_P, _U32, _U32, _P, _SIZE, _PSIZE, _E]),
    "zel_reader_open": (ctypes.c_int, [_P, _U32, _U32, ctypes.POINTER(_P), _E]),
    "zel_reader_read": (ctypes.c_int, [_P, _P, _SIZE, _PSIZE, _E]),
    "zel_reader_close": (None, [_P]),
    "zel_test": (ctypes.c_int, [_P, _U32, _TELL, _P, _PU32, _E]),
    "zel_extract": (ctypes.c_int, [_P, _STR, _PU32, _SIZE, _U32, _U32, _TELL, _P, _PU32, _E]),
    "zel_create": (ctypes.c_int, [_STR, _I32, _P, ctypes.POINTER(_P), _E]),
    "zel_update": (ctypes.c_int, [_STR, _I32, ctypes.POINTER(_P), _E]),
    "zel_add_bytes": (ctypes.c_int, [_P, _STR, _P, _SIZE, _I32, _E]),
    "zel_add_source": (ctypes.c_int, [_P, _STR, _SOURCE, _P, _I32, _E]),
    "zel_add_file": (ctypes.c_int, [_P, _STR, _STR, _I32, _E]),
    "zel_add_copy": (ctypes.c_int, [_P, _STR, _P, _U32, _E]),
    "zel_remove": (ctypes.c_int, [_P, _STR, _E]),
    "zel_rename": (ctypes.c_int, [_P, _STR, _STR, _E]),
    "zel_finish": (ctypes.c_int, [_P, _E]),
    "zel_abort": (None, [_P]),
    "zel_name_to_utf8": (ctypes.c_int, [_STR, _SIZE, _U32, _P, _SIZE, _PSIZE, _E]),
    "zel_name_from_utf8": (ctypes.c_int, [_STR, _P, _SIZE, _PSIZE, _E]),
}


def _library_names() -> Sequence[str]:
    if sys.platform == "win32":
        found = ctypes.util.find_library("zel")
        return [name for name in ("zel.dll", found) if name]
    if sys.platform == "darwin":
        return ["libzel.0.dylib"]
    return ["libzel.so.0"]


def _load() -> ctypes.CDLL:
    given = os.environ.get("ZEL_LIBRARY")
    names = [given] if given else list(_library_names())
    failures = []
    for name in names:
        try:
            library = ctypes.CDLL(name)
            break
        except OSError as error:
            failures.append(f"{name}: {error}")
    else:
        raise ImportError("zel: libzel cannot be loaded (set ZEL_LIBRARY to its path): " + "; ".join(failures))
    for function, (restype, argtypes) in _SIGNATURES.items():
        call = getattr(library, function)
        call.restype = restype
        call.argtypes = argtypes
    return library


_lib = _load()


def library_version() -> str:
    """The version of the libzel that the module has loaded."""
    return _lib.zel_version().decode()


# ---- Errors ---------------------------------------------------------------

class Error(Exception):
    """A call of libzel failed; ``message`` holds zel's words for it."""

    def __init__(self, message: str, status: int, fault: int = 0) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.fault = fault


class DamagedRecordError(Error):
    """A record's payload does not give its entry's true bytes."""


class RefusedNameError(Error, ValueError):
    """A name refused: by the name rule, by code page 932, or given twice."""


class NoSuchEntryError(Error, KeyError):
    """No record of that name."""

    def __str__(self) -> str:
        return self.message


def _text(raw: bytes) -> str:
    # Messages are the locale's charset on POSIX (UTF-8 where Python runs in
    # a UTF-8 locale), UTF-8 on Windows.
    return raw.decode("utf-8", "replace") if sys.platform == "win32" else os.fsdecode(raw)


def _raise(record: _ErrorRecord) -> None:
    message = _text(record.message)
    kind = {_E_DAMAGED: DamagedRecordError, _E_NAME: RefusedNameError, _E_NOT_FOUND: NoSuchEntryError}
    raise kind.get(record.status, Error)(message, record.status, record.fault)


def _check(status: int, record: _ErrorRecord) -> None:
    if status != _OK:
        _raise(record)


def _path(path: PathLike) -> bytes:
    # The system's bytes on POSIX; UTF-8 on Windows, as libzel takes paths.
    if sys.platform == "win32":
        return os.fsdecode(path).encode("utf-8")
    return os.fsencode(path)


def _name(name: str) -> bytes:
    return name.encode("utf-8")


def name_from_text(text: str) -> bytes:
    """The entry name (code page 932 bytes) that ``zel create`` gives a text.

    Raises RefusedNameError when code page 932 cannot express it, when it
    would not come back unchanged, or when it takes more than 16 bytes.
    """
    out = ctypes.create_string_buffer(16)
    size = ctypes.c_size_t()
    error = _ErrorRecord()
    _check(_lib.zel_name_from_utf8(_name(text), out, 16, ctypes.byref(size), ctypes.byref(error)), error)
    return out.raw[: size.value]


def name_to_text(name: bytes, lossy: bool = False) -> str:
    """A name's code page 932 bytes as text.

    Raises RefusedNameError when a byte has no character or the text would
    not come back as the same bytes; with ``lossy``, U+FFFD stands for what
    does not convert.
    """
    capacity = 4 * len(name) + 4
    out = ctypes.create_string_buffer(capacity)
    size = ctypes.c_size_t()
    error = _ErrorRecord()
    status = _lib.zel_name_to_utf8(bytes(name), len(name), _NAME_LOSSY if lossy else 0, out, capacity,
                                   ctypes.byref(size), ctypes.byref(error))
    _check(status, error)
    return out.raw[: size.value].decode("utf-8")


# ---- Reading ----------------------------------------------------------------

@dataclass(frozen=True)
class Record:
    """A directory record as the archive holds it."""

    index: int
    name: str           # the name as text (what does not convert shows as U+FFFD)
    name_bytes: bytes   # its code page 932 bytes
    method: str         # "stored" or "deflate"
    size: int           # the entry's bytes once extracted
    packed_size: int    # the payload's bytes in the archive
    offset: int         # where the payload starts
    prefix: Optional[bytes]  # a compressed payload's 36-byte prefix, None for a stored one
    inside: bool        # the payload lies inside the archive file


@dataclass(frozen=True)
class Fault:
    """A record that ``zel test`` finds damaged, in its words."""

    index: int
    name: str
    message: str
    fault: int


@dataclass(frozen=True)
class Outcome:
    """What ``zel extract`` did with a record: written, kept, skipped or failed."""

    index: int
    name: str
    outcome: str
    message: str


class _EntryStream(io.RawIOBase):
    """A record's bytes pulled from libzel's reader, in constant memory."""

    def __init__(self, archive: "Archive", index: int, strict: bool) -> None:
        super().__init__()
        self._archive = archive
        handle = ctypes.c_void_p()
        error = _ErrorRecord()
        _check(_lib.zel_reader_open(archive._live(), index, _STRICT if strict else 0, ctypes.byref(handle),
                                    ctypes.byref(error)), error)
        self._reader: Optional[int] = handle.value
        archive._readers.add(self)

    def readable(self) -> bool:
        return True

    def readinto(self, buffer: "bytearray | memoryview") -> int:  # type: ignore[override]
        if self._reader is None:
            raise ValueError("read of a closed entry stream")
        view = memoryview(buffer).cast("B")
        if len(view) == 0:
            return 0
        target = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t()
        error = _ErrorRecord()
        _check(_lib.zel_reader_read(self._reader, target, len(view), ctypes.byref(got), ctypes.byref(error)), error)
        return got.value

    def close(self) -> None:
        if self._reader is not None:
            _lib.zel_reader_close(self._reader)
            self._reader = None
            self._archive._readers.discard(self)
        super().close()


class Archive:
    """An archive opened for reading (see ``open``); a context manager.

    Iterating gives its records in the directory's order; ``len`` their
    number. The archive is read through one file handle; its methods may be
    called from several threads at once.
    """

    def __init__(self, handle: int, path: str) -> None:
        self._handle: Optional[int] = handle
        self.path = path
        self._readers: "set[_EntryStream]" = set()
        count = ctypes.c_uint32()
        error = _ErrorRecord()
        _check(_lib.zel_count(handle, ctypes.byref(count), ctypes.byref(error)), error)
        self._count = count.value

    def _live(self) -> int:
        if self._handle is None:
            raise ValueError("the archive is closed")
        return self._handle

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def close(self) -> None:
        """Closes the archive and every stream open on it."""
        if getattr(self, "_handle", None) is None:
            return
        for stream in list(self._readers):
            stream.close()
        _lib.zel_close(self._handle)
        self._handle = None

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __len__(self) -> int:
        return self._count

    def __iter__(self) -> Iterator[Record]:
        for index in range(self._count):
            yield self.record(index)

    def record(self, index: int) -> Record:
        """The record at index."""
        info = _RecordInfo()
        error = _ErrorRecord()
        _check(_lib.zel_record_at(self._live(), index, ctypes.byref(info), ctypes.byref(error)), error)
        name_bytes = bytes(info.name[: info.name_length])
        try:
            name = name_to_text(name_bytes)
        except RefusedNameError:
            name = name_to_text(name_bytes, lossy=True)
        return Record(index=info.index, name=name, name_bytes=name_bytes,
                      method="stored" if info.method == 0 else "deflate", size=info.size,
                      packed_size=info.packed_size, offset=info.offset,
                      prefix=bytes(info.prefix) if info.has_prefix else None, inside=bool(info.inside))

    def index(self, name: Union[Name, Record]) -> int:
        """The index of the first record of the name (str or bytes), or of record."""
        if isinstance(name, Record):
            return name.index
        index = ctypes.c_uint32()
        error = _ErrorRecord()
        if isinstance(name, (bytes, bytearray)):
            status = _lib.zel_find_bytes(self._live(), bytes(name), len(name), ctypes.byref(index), ctypes.byref(error))
        else:
            status = _lib.zel_find(self._live(), _name(name), ctypes.byref(index), ctypes.byref(error))
            # A name that does not come back from code page 932 unchanged is
            # found by its text.
            if status == _E_NOT_FOUND:
                for record in self:
                    if record.name == name:
                        return record.index
        _check(status, error)
        return index.value

    def __contains__(self, name: object) -> bool:
        try:
            self.index(name)  # type: ignore[arg-type]
        except (NoSuchEntryError, TypeError):
            return False
        return True

    def read(self, name: Union[Name, Record, int], strict: bool = False) -> bytes:
        """The entry's bytes.

        With ``strict`` they are checked as ``zel test`` checks them, else as
        ``zel extract`` does; DamagedRecordError says why they are not the
        entry's true bytes.
        """
        index = name if isinstance(name, int) else self.index(name)
        size = ctypes.c_size_t()
        error = _ErrorRecord()
        status = _lib.zel_read_buffer(self._live(), index, _STRICT if strict else 0, None, 0, ctypes.byref(size),
                                      ctypes.byref(error))
        if status == _OK:
            return b""
        if status != _E_BUFFER:
            _raise(error)
        buffer = bytearray(size.value)
        target = (ctypes.c_char * len(buffer)).from_buffer(buffer)
        _check(_lib.zel_read_buffer(self._live(), index, _STRICT if strict else 0, target, len(buffer),
                                    ctypes.byref(size), ctypes.byref(error)), error)
        return bytes(buffer)

    def open(self, name: Union[Name, Record, int], strict: bool = False,
             buffer_size: int = io.DEFAULT_BUFFER_SIZE) -> io.BufferedReader:
        """A binary file object of the entry's bytes, streamed in constant memory.

        The decode runs on a thread of libzel's as the bytes are read; a
        damaged record raises DamagedRecordError once the bytes before the
        fault are read. Close it (or use it as a context manager) when done.
        """
        index = name if isinstance(name, int) else self.index(name)
        return io.BufferedReader(_EntryStream(self, index, strict), buffer_size)

    def test(self, jobs: int = 0) -> list[Fault]:
        """Every record checked as ``zel test`` checks it: the faults, in its words."""
        faults: list[Fault] = []
        lock = threading.Lock()

        def tell(_context: int, result: "ctypes._Pointer[_ResultInfo]") -> None:
            r = result.contents
            if _OUTCOMES.get(r.outcome) == "failed":
                with lock:
                    faults.append(Fault(r.index, _text(r.name), _text(r.message), r.fault))

        callback = _TELL(tell)
        error = _ErrorRecord()
        status = _lib.zel_test(self._live(), jobs, callback, None, None, ctypes.byref(error))
        if status not in (_OK, _E_FAILED):
            _raise(error)
        return faults

    def extract(self, folder: PathLike, names: Optional[Iterable[Union[Name, Record]]] = None, keep: bool = False,
                raw_names: bool = False, jobs: int = 0) -> list[Outcome]:
        """Extracts into folder as ``zel extract`` does: every record, or those named.

        Gives each record's outcome; a record that failed does not raise
        (its outcome is "failed" with zel's reason), an archive or folder
        that cannot be done does.
        """
        outcomes: list[Outcome] = []
        lock = threading.Lock()

        def tell(_context: int, result: "ctypes._Pointer[_ResultInfo]") -> None:
            r = result.contents
            with lock:
                outcomes.append(Outcome(r.index, _text(r.name), _OUTCOMES[r.outcome], _text(r.message)))

        selected = None if names is None else [self.index(n) for n in names]
        indices = None if selected is None else (ctypes.c_uint32 * max(len(selected), 1))(*selected)
        flags = (_EXTRACT_KEEP if keep else 0) | (_EXTRACT_RAW_NAMES if raw_names else 0)
        callback = _TELL(tell)
        error = _ErrorRecord()
        status = _lib.zel_extract(self._live(), _path(folder), indices, 0 if selected is None else len(selected),
                                  flags, jobs, callback, None, None, ctypes.byref(error))
        if status not in (_OK, _E_FAILED):
            _raise(error)
        return outcomes


def open(path: Union[PathLike, IO[bytes]]) -> Archive:  # noqa: A001 - the module's own open
    """Opens an archive by its path, or through a binary file object's descriptor."""
    handle = ctypes.c_void_p()
    error = _ErrorRecord()
    fileno = getattr(path, "fileno", None)
    if fileno is not None and not isinstance(path, (str, bytes, os.PathLike)):
        descriptor = fileno()
        if sys.platform == "win32":
            import msvcrt
            descriptor = msvcrt.get_osfhandle(descriptor)
        shown = str(getattr(path, "name", "archive"))
        _check(_lib.zel_open_descriptor(descriptor, shown.encode("utf-8", "replace"), ctypes.byref(handle),
                                        ctypes.byref(error)), error)
        return Archive(handle.value, shown)
    _check(_lib.zel_open(_path(path), ctypes.byref(handle), ctypes.byref(error)), error)
    return Archive(handle.value, os.fsdecode(path))


# ---- Writing ------------------------------------------------------------------

class _Writer:
    """A libzel writer that is finished or aborted exactly once."""

    def __init__(self, handle: int) -> None:
        self.handle: Optional[int] = handle

    def add(self, name: str, source: Source, level: int) -> None:
        error = _ErrorRecord()
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            status = _lib.zel_add_bytes(self.handle, _name(name), data, len(data), level, ctypes.byref(error))
        elif isinstance(source, (str, os.PathLike)) or isinstance(source, bytes):
            status = _lib.zel_add_file(self.handle, _name(name), _path(source), level, ctypes.byref(error))
        elif hasattr(source, "read"):
            failure: list[BaseException] = []

            def pull(_context: int, buffer: "ctypes._Pointer[ctypes.c_uint8]", capacity: int,
                     got: "ctypes._Pointer[ctypes.c_size_t]") -> int:
                try:
                    chunk = source.read(capacity)  # type: ignore[union-attr]
                except BaseException as raised:  # handed back to the caller below
                    failure.append(raised)
                    return 1
                ctypes.memmove(buffer, chunk, len(chunk))
                got[0] = len(chunk)
                return 0

            status = _lib.zel_add_source(self.handle, _name(name), _SOURCE(pull), None, level, ctypes.byref(error))
            if failure:
                raise failure[0]
        else:
            raise TypeError(f"{name}: an entry is bytes, a path or a binary file object, not {type(source).__name__}")
        _check(status, error)

    def finish(self) -> None:
        handle, self.handle = self.handle, None
        error = _ErrorRecord()
        _check(_lib.zel_finish(handle, ctypes.byref(error)), error)

    def abort(self) -> None:
        if self.handle is not None:
            _lib.zel_abort(self.handle)
            self.handle = None


def _level(level: int) -> int:
    if not 0 <= level <= 9:
        raise ValueError(f"levels are 0 to 9, not {level}")
    return level


def create(path: PathLike, entries: Iterable[Tuple[str, Source]], level: int = 9,
           like: Union[None, PathLike, Archive] = None) -> None:
    """Writes a new archive at path as ``zel create`` does.

    entries are (name, bytes or path or binary file) pairs; names use ``/``
    (or ``\\``) between folders. Every entry is packed at level (0 stores);
    the archive takes its name only once it is whole, and nothing is left
    behind when an entry fails. With ``like`` (an archive or its path), as
    ``zel create --like``: the names that it has come in its directory's
    order with their payloads in the order of its offsets, an entry whose
    bytes are its record's keeps that payload and prefix, and the others
    follow in their order.
    """
    _level(level)
    original = open(like) if like is not None and not isinstance(like, Archive) else like
    try:
        items = list(entries)
        if original is not None:
            offsets = {}
            for record in original:
                offsets.setdefault(record.name, record.offset)
            known = sorted((item for item in items if item[0].replace("/", "\\") in offsets),
                           key=lambda item: offsets[item[0].replace("/", "\\")])
            items = known + [item for item in items if item[0].replace("/", "\\") not in offsets]
        handle = ctypes.c_void_p()
        error = _ErrorRecord()
        _check(_lib.zel_create(_path(path), level, original._live() if original is not None else None,
                               ctypes.byref(handle), ctypes.byref(error)), error)
        writer = _Writer(handle.value)
        try:
            for name, source in items:
                writer.add(name, source, _LEVEL_DEFAULT)
            writer.finish()
        finally:
            writer.abort()
    finally:
        if original is not None and original is not like:
            original.close()


def update(path: PathLike, entries: Iterable[Tuple[str, Source]] = (), remove: Iterable[str] = (),
           rename: Optional[Mapping[str, str]] = None, level: int = 9) -> None:
    """Changes the archive at path as ``zel update`` does, in one step.

    Renames first (old name to new), then removes, then adds the entries:
    one whose name the archive has replaces that record in its place, and
    keeps its payload and prefix when its bytes are the record's; any other
    is appended. The archive keeps its access, and is replaced only once the
    new one is whole.
    """
    _level(level)
    handle = ctypes.c_void_p()
    error = _ErrorRecord()
    _check(_lib.zel_update(_path(path), level, ctypes.byref(handle), ctypes.byref(error)), error)
    writer = _Writer(handle.value)
    try:
        for old, new in (rename or {}).items():
            _check(_lib.zel_rename(writer.handle, _name(old), _name(new), ctypes.byref(error)), error)
        for name in remove:
            _check(_lib.zel_remove(writer.handle, _name(name), ctypes.byref(error)), error)
        for name, source in entries:
            writer.add(name, source, _LEVEL_DEFAULT)
        writer.finish()
    finally:
        writer.abort()
