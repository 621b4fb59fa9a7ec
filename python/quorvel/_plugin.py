"""The plug-in library loaded into this process, and its one prepared instance.

The plug-in keeps one processor per process: it is prepared once with a reference folder and a
key, and every Grouper of the process shares it. Preparation never overlaps anything else;
CS_Process (and CS_Explain) calls may run at once from any number of threads, each with a reply
buffer of its own.
"""

import ctypes
import hashlib
import json
import os
import threading
from typing import Callable, Iterable, List, Optional

from . import _manifest
from ._reference_files import NAMES as REFERENCE_FILES
from .errors import QuorvelError

# What is said of a request the plug-in could not read when it cannot say why (it has no explain).
_UNREAD = "the plug-in could not read this request"

# The plug-in answers nothing below 256 bytes; most replies fit in the first buffer.
_INITIAL_CAPACITY = 64 * 1024
# A thread keeps a buffer grown for a long reply up to this size; longer ones get a buffer of
# their own for that call only.
_KEPT_CAPACITY = 1024 * 1024
# A reply is the same on every call; this only bounds the loop should a plug-in misbehave.
_MAX_ATTEMPTS = 4

_CALL_SIGNATURE = (ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_uint64)

ProcessFunction = Callable[[int, bytes, int, int], int]


class _ReplyBuffer(threading.local):
    """One reply buffer per thread, reused from call to call."""

    def __init__(self) -> None:
        self.resize(_INITIAL_CAPACITY)

    def resize(self, capacity: int) -> None:
        self.buffer = ctypes.create_string_buffer(capacity)
        self.address = ctypes.addressof(self.buffer)
        self.capacity = capacity


class Plugin:
    """The loaded library with its exports bound; prepared at most once per process."""

    def __init__(self, path: str) -> None:
        self.path = path
        try:
            # CDLL releases the GIL for the length of every call.
            self._library = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
        except OSError as error:
            raise QuorvelError(f"cannot load the plug-in {path}: {error}") from None
        self.process = self._export("CS_Process", ctypes.c_uint32, _CALL_SIGNATURE)
        # The same export called with the GIL held, for a thread that groups many requests in a
        # row: a call takes a few microseconds, and giving the GIL up around each one let the
        # other threads of a process (a Dask worker's) take it for much longer than the call.
        self.process_held = ctypes.PyDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL).CS_Process
        self.process_held.restype = ctypes.c_uint32
        self.process_held.argtypes = _CALL_SIGNATURE
        self._prepare = self._export("CS_Prepare", ctypes.c_bool, (ctypes.c_char_p,))
        self._get_schema = self._export("CS_GetSchema", ctypes.c_uint32, (ctypes.c_void_p, ctypes.c_uint64))
        self._set_key = self._export("CS_SetReferenceKey", ctypes.c_int32, (ctypes.c_char_p,))
        self._last_error = self._export("CS_LastError", ctypes.c_char_p, ())
        self._explain: Optional[ProcessFunction] = None
        self._replies = _ReplyBuffer()
        self.folder: Optional[str] = None
        self._key_digest: Optional[bytes] = None
        self.schema_text = ""

    def _export(self, name: str, result, arguments):
        try:
            function = getattr(self._library, name)
        except AttributeError:
            raise QuorvelError(f"the plug-in {self.path} has no export {name}") from None
        function.restype = result
        function.argtypes = arguments
        return function

    @property
    def explain(self) -> ProcessFunction:
        """CS_Explain, looked up on first use: older builds of the plug-in lack it."""
        if self._explain is None:
            try:
                self._explain = self._export("CS_Explain", ctypes.c_uint32, _CALL_SIGNATURE)
            except QuorvelError:
                raise QuorvelError(
                    f"the plug-in {self.path} has no explain (it lacks the export CS_Explain); "
                    "a newer libquorvel.so has it"
                ) from None
        return self._explain

    def call(self, function: ProcessFunction, request: bytes) -> bytes:
        """The whole reply of function (CS_Process or CS_Explain) to one request text.

        A reply longer than this thread's buffer is asked for again with a buffer of the length
        the plug-in returned, so it is never cut.
        """
        replies = self._replies
        address, capacity = replies.address, replies.capacity
        for _ in range(_MAX_ATTEMPTS):
            length = function(0, request, address, capacity)
            if length <= capacity:
                if length == 0:
                    raise QuorvelError(f"the plug-in {self.path} answered nothing to a request")
                return ctypes.string_at(address, length)
            if length <= _KEPT_CAPACITY:
                replies.resize(length)
                address, capacity = replies.address, replies.capacity
            else:
                spare = ctypes.create_string_buffer(length)
                address, capacity = ctypes.addressof(spare), length
        raise QuorvelError(f"the plug-in {self.path} gave a longer reply length on every call")

    def call_each(self, function: ProcessFunction, requests: Iterable[bytes]) -> List[bytes]:
        """The replies of function to every request, as call gives them, with this thread's buffer
        looked up once rather than once a call."""
        replies = self._replies
        address, capacity = replies.address, replies.capacity
        answers = []
        for request in requests:
            length = function(0, request, address, capacity)
            if 0 < length <= capacity:
                answers.append(ctypes.string_at(address, length))
                continue
            answers.append(self.call(function, request))  # a long reply, or none at all
            address, capacity = replies.address, replies.capacity
        return answers

    def unread_reason(self, request: bytes) -> str:
        """Why the plug-in could not read request (it answered {}): its own words, which its
        explanation of such a request holds as the trace's "Request"."""
        try:
            explanation = json.loads(self.call(self.explain, request).decode("utf-8", "replace"))
            reason = explanation["Trace"]["Request"]
        except (QuorvelError, ValueError, KeyError, TypeError):
            return _UNREAD
        return reason if isinstance(reason, str) and reason else _UNREAD

    # -- preparation (under the module lock) ------------------------------------------------

    def prepared_with(self, folder: str, key: Optional[str]) -> bool:
        return self.folder == folder and self._key_digest == _digest(key)

    def prepare(self, folder: str, key: Optional[str]) -> None:
        if not os.path.isdir(folder):
            raise QuorvelError(f"reference data not prepared: {folder} is not a folder")
        _manifest.check(folder)
        # NULL restores the plug-in's own default key.
        self._set_key(key.encode("utf-8") if key else None)
        # The plug-in appends the file names to the folder text as it stands.
        path = folder if folder.endswith(os.sep) else folder + os.sep
        if not self._prepare(os.fsencode(path)):
            raise QuorvelError(f"reference data not prepared from {folder}: {self._failure(path)}")
        self.schema_text = self._read_schema()
        self.folder = folder
        self._key_digest = _digest(key)

    def _failure(self, path: str) -> str:
        # The plug-in says why (the folder, a file, the key, the data or a method's tables); for a
        # plug-in that does not, the reason is guessed from the folder. A missing file is the cause
        # even when a later table then failed for want of it.
        reason = self._last_error()
        if reason:
            return reason.decode("utf-8", "replace")
        missing = [name for name in REFERENCE_FILES if not os.path.isfile(path + name)]
        if missing:
            return "missing " + ", ".join(missing)
        if '"Modes":[]' in self._read_schema():
            return "the reference files could not be read (a wrong key?)"
        return (
            "the files loaded, but not every grouping method found its tables in them "
            "(is the key right? 'quorvel refdata check' shows what loaded)"
        )

    def _read_schema(self) -> str:
        length = self._get_schema(None, 0)
        buffer = ctypes.create_string_buffer(max(length, 1))
        length = self._get_schema(buffer, length)
        return ctypes.string_at(buffer, length).decode("utf-8", "surrogateescape")


def _digest(key: Optional[str]) -> Optional[bytes]:
    # Only whether two keys are the same is needed, so the key itself is not kept.
    return hashlib.sha256(key.encode("utf-8")).digest() if key else None


_lock = threading.Lock()
_plugin: Optional[Plugin] = None


def acquire(library: str, folder: str, key: Optional[str]) -> Plugin:
    """The process's plug-in, prepared with folder and key: prepared now, or shared when it
    already is. Raises QuorvelError when this process holds another library, folder or key."""
    global _plugin
    with _lock:
        if _plugin is None:
            _plugin = Plugin(library)
        elif _plugin.path != library:
            raise QuorvelError(
                f"this process has loaded the plug-in {_plugin.path}; it cannot load {library} as well "
                "(one plug-in instance per process: use another process)"
            )
        if _plugin.folder is not None:
            if _plugin.prepared_with(folder, key):
                return _plugin
            other = "another key" if _plugin.folder == folder else f"the reference data in {folder}"
            raise QuorvelError(
                f"the plug-in in this process is prepared with the reference data in {_plugin.folder}; "
                f"a Grouper with {other} needs a process of its own (one plug-in instance per process)"
            )
        _plugin.prepare(folder, key)
        return _plugin


def prepared() -> Optional[Plugin]:
    """The process's plug-in when it has been prepared, else None."""
    with _lock:
        return _plugin if _plugin is not None and _plugin.folder is not None else None
