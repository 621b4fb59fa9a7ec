"""Grouper: HRG grouping of requests through the plug-in, one request or a stream of them."""

import json
import os
import pickle
import warnings
from collections.abc import Mapping
from typing import Any, Dict, Iterable, Iterator, List, Literal, Optional, Tuple, Union, overload

from . import _locations, _plugin, _request_text, _workers
from .errors import BadRequestError, QuorvelError, QuorvelWarning

KEY_VARIABLE = "QUORVEL_REFDATA_KEY"

Request = Union[Mapping, str, bytes]
Reply = Dict[str, Any]


def _available_cores() -> int:
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _encode_text(text: str) -> Tuple[bytes, bool]:
    """text's bytes, and whether they are UTF-8: a text that encodes strictly is; lone surrogates
    are kept as the bytes they stand for, which are not."""
    try:
        return text.encode("utf-8"), True
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape"), False


def encode_request(request: object) -> bytes:
    """The request text the plug-in reads: a mapping as compact JSON, a text as it stands. Raises
    BadRequestError for one that may not be sent, with quorvel group's message."""
    if isinstance(request, str):
        # The common case, told at once: a text that encodes strictly is UTF-8, and no NUL in it,
        # raw or escaped, leaves nothing to refuse.
        try:
            data = request.encode("utf-8")
        except UnicodeEncodeError:
            pass
        else:
            # A backslash is found at once (a longer needle is not: digits fill requests).
            if b"\0" not in data and (b"\\" not in data or b"\\u0000" not in data) and \
                    len(data) <= _request_text.MAX_BYTES:
                return data
        data, utf8 = _encode_text(request)
    elif isinstance(request, (bytes, bytearray, memoryview)):
        data, utf8 = bytes(request), False
    elif isinstance(request, Mapping):
        data, utf8 = _encode_text(json.dumps(request, ensure_ascii=False, separators=(",", ":")))
    else:
        raise TypeError(f"a request is a dict or a JSON text, not {type(request).__name__}")
    # Refused as quorvel group refuses such a line: the plug-in would cut it short at a NUL, or
    # copy bytes that are not UTF-8 into its reply.
    why = _request_text.refusal(data, utf8=utf8)
    if why is not None:
        raise BadRequestError(why)
    return data


def _encode_chunk(items: List[object]) -> Tuple[Optional[bytes], int, Optional[Exception]]:
    try:
        # The common case, a batch of JSON lines, in one pass.
        text = "\0".join(items)  # type: ignore[arg-type]
    except TypeError:
        pass
    else:
        # A NUL would split a request in two, and one escaped would cut a text short. The joined
        # text holds exactly its separators when no request holds a NUL, and "in" finds a
        # backslash much faster than a check of each request (requests with one take the slow
        # way). Strict encoding fails on the lone surrogates that would make bytes that are not
        # UTF-8, and no request of a chunk this size can be too long.
        if (text.count("\0") == len(items) - 1 and "\\" not in text
                and len(text) <= _request_text.MAX_BYTES // 4):
            try:
                return text.encode("utf-8"), len(items), None
            except UnicodeEncodeError:
                pass
    parts = []
    for request in items:
        try:
            parts.append(encode_request(request))
        except Exception as error:
            return (b"\0".join(parts) if parts else None), len(parts), error
    return b"\0".join(parts), len(parts), None


def _with_why_not(data: bytes, codes: List[str]) -> bytes:
    """data with "WhyNot":[codes] as the first member of its object, its other bytes as they were
    (as quorvel explain puts it in); a text that is no object, or no codes, leaves it unchanged.
    The plug-in reads the first "WhyNot" of a request."""
    body = data.lstrip(b" \t\r\n")
    if not codes or not body.startswith(b"{"):
        return data
    start = len(data) - len(body) + 1
    member = json.dumps({"WhyNot": codes}, separators=(",", ":"))[1:-1].encode("utf-8")
    empty = data[start:].lstrip(b" \t\r\n").startswith(b"}")
    return data[:start] + member + (b"" if empty else b",") + data[start:]


def _decode_text(reply: bytes) -> str:
    # The plug-in copies the bytes of request texts into its replies: any that are not UTF-8
    # come back as they went.
    return reply.decode("utf-8", "surrogateescape")


def _parse(reply: bytes) -> Reply:
    return json.loads(_decode_text(reply))


# How a worker hands back a chunk's replies: texts joined with NUL (no reply holds one), or dicts
# parsed by the worker and pickled, which this process reads back in half the time of parsing.
def _join_texts(replies: List[bytes]) -> bytes:
    return b"\0".join(replies)


def _split_texts(chunk: bytes, count: int) -> List[str]:
    replies = chunk.decode("utf-8", "surrogateescape").split("\0")
    return _counted(replies, count)


def _pickle_parsed(replies: List[bytes]) -> bytes:
    return pickle.dumps([_parse(reply) for reply in replies], protocol=pickle.HIGHEST_PROTOCOL)


def _unpickle_parsed(chunk: bytes, count: int) -> List[Reply]:
    return _counted(pickle.loads(chunk), count)  # from this process's own worker


def _counted(replies: list, count: int) -> list:
    if len(replies) != count:
        raise QuorvelError(f"a worker returned {len(replies)} replies for {count} requests")
    return replies


class Grouper:
    """Groups requests with the plug-in libquorvel.so, prepared with a reference-data folder.

    A process holds one prepared plug-in: every Grouper on the same library, folder and key
    shares it, and a Grouper on another one raises QuorvelError (use another process for it).
    A Grouper may be used from several threads at once.

    refdata: the folder of the six enciphered reference files; None groups with the
        demonstration data that comes with quorvel (not clinical data), with a QuorvelWarning.
    key: the reference-data key; None takes QUORVEL_REFDATA_KEY, else the plug-in's default.
        The key is never shown, logged or kept.
    library: the path of libquorvel.so; None takes QUORVEL_LIBRARY, else the library installed
        beside this package, else the repository's build tree.

    Raises QuorvelError when the library cannot be loaded or the reference data does not load,
    with the plug-in's reason.
    """

    def __init__(self, refdata: Optional[Union[str, "os.PathLike[str]"]] = None, key: Optional[str] = None,
                 library: Optional[Union[str, "os.PathLike[str]"]] = None) -> None:
        try:
            library_path = os.path.realpath(_locations.find_library(os.fspath(library) if library else None))
            if refdata is None:
                folder = _locations.find_demo_refdata(library_path)
                warnings.warn(
                    f"grouping with the demo reference data in {folder} (made up for demonstration, "
                    "not clinical data); give refdata= for your own",
                    QuorvelWarning,
                    stacklevel=2,
                )
            else:
                folder = os.fspath(refdata)
        except FileNotFoundError as error:
            raise QuorvelError(str(error)) from None
        if key is None:
            key = os.environ.get(KEY_VARIABLE) or None
        self._plugin = _plugin.acquire(library_path, os.path.realpath(folder), key or None)
        self._schema: Optional[Dict[str, Any]] = None

    @property
    def refdata(self) -> str:
        """The reference folder the plug-in was prepared with."""
        return self._plugin.folder or ""

    @property
    def library(self) -> str:
        """The path of the loaded plug-in."""
        return self._plugin.path

    def __repr__(self) -> str:
        return f"Grouper(refdata={self.refdata!r}, library={self.library!r})"

    @overload
    def group(self, request: Request, raw: Literal[False] = ...) -> Reply: ...
    @overload
    def group(self, request: Request, raw: Literal[True]) -> str: ...

    def group(self, request: Request, raw: bool = False) -> Any:
        """Groups one request: a dict, or a JSON text, as CS_Process takes it, for example
        {"Group": "APC", "Spell": {"Id": "S1", "Episodes": [{"Id": "1", "Age": "71", ...}]}}.

        Field values travel as texts: the plug-in passes over numbers. Returns the reply as a dict,
        or its JSON text when raw is true. Raises BadRequestError, saying why as quorvel group and
        the service say it, for a request that may not be sent (a NUL, raw or escaped as \\u0000,
        or bytes that are not UTF-8) or that the plug-in cannot use at all (not JSON, no "Group",
        a "Spell" that is not an object), which it answers {}.
        """
        data = encode_request(request)
        reply = self._plugin.call(self._plugin.process, data)
        if len(reply) <= 2:
            raise BadRequestError(self._plugin.unread_reason(data))
        return _decode_text(reply) if raw else _parse(reply)

    @overload
    def group_many(self, requests: Iterable[Request], threads: Optional[int] = ...,
                   raw: Literal[False] = ...) -> Iterator[Reply]: ...
    @overload
    def group_many(self, requests: Iterable[Request], threads: Optional[int] = ...,
                   *, raw: Literal[True]) -> Iterator[str]: ...

    def group_many(self, requests: Iterable[Request], threads: Optional[int] = None,
                   raw: bool = False) -> Iterator[Any]:
        """Groups every request of an iterable, yielding the replies in input order.

        The iterable is read as the work goes, a bounded number of requests ahead of the replies
        yielded, so a generator of any length can be grouped in constant memory. threads is how
        many requests are grouped at once (all cores by default); with more than one, the work is
        done by worker processes forked from this one, which share its prepared plug-in. raw as in
        group. A request that is not a request raises TypeError, one group refuses raises
        BadRequestError, and an error of the iterable itself is raised, each after the replies to
        every request before it.
        """
        if isinstance(requests, (str, bytes, bytearray, Mapping)):
            raise TypeError("group_many takes an iterable of requests; group takes one")
        workers = _available_cores() if threads is None else int(threads)
        if workers < 1:
            raise ValueError(f"threads must be at least 1, not {threads}")
        if workers == 1 or not hasattr(os, "fork"):
            return self._group_serially(requests, raw)
        plugin = self._plugin
        unread = "{}" if raw else {}

        def refuse_unread(chunk: bytes, replies: list) -> Optional[Tuple[int, Exception]]:
            # Replies to requests the plug-in could not read are {}: rare, and found at C speed.
            if unread not in replies:
                return None
            index = replies.index(unread)
            return index, BadRequestError(plugin.unread_reason(chunk.split(b"\0")[index]))

        return _workers.group_in_workers(
            requests, workers, lambda request: plugin.call(plugin.process, request), _encode_chunk,
            _join_texts if raw else _pickle_parsed, _split_texts if raw else _unpickle_parsed, refuse_unread)

    def _group_serially(self, requests: Iterable[Request], raw: bool) -> Iterator[Any]:
        plugin = self._plugin
        for request in requests:
            data = encode_request(request)
            reply = plugin.call(plugin.process, data)
            if len(reply) <= 2:
                raise BadRequestError(plugin.unread_reason(data))
            yield _decode_text(reply) if raw else _parse(reply)

    def _group_texts(self, requests: List[str]) -> List[Reply]:
        """The replies to request texts on this thread, as group_many(threads=1) yields them; the
        whole batch's replies are parsed as one document, which costs a fraction of a parse each."""
        plugin = self._plugin
        data = [encode_request(request) for request in requests]
        replies = plugin.call_each(plugin.process_held, data)
        for request, reply in zip(data, replies):
            if len(reply) <= 2:
                raise BadRequestError(plugin.unread_reason(request))
        return json.loads(_decode_text(b"[" + b",".join(replies) + b"]"))

    def schema(self, raw: bool = False) -> Any:
        """The schema document: the grouping methods with their input and output fields, their
        types and hints (a dict, or its JSON text when raw is true)."""
        if raw:
            return self._plugin.schema_text
        if self._schema is None:
            self._schema = json.loads(self._plugin.schema_text)
        return self._schema

    def explain(self, request: Request, why_not: Iterable[str] = (), raw: bool = False) -> Any:
        """Groups one request as group does and adds "Trace": how each output field was decided
        and, for each HRG code in why_not, why the record did not group to it.

        Raises QuorvelError when the loaded plug-in has no explain, and BadRequestError for a
        request group refuses, with the same message.
        """
        function = self._plugin.explain
        data = encode_request(request)
        reply = self._plugin.call(function, _with_why_not(data, list(why_not)))
        # An explanation of nothing but the trace: the plug-in could not read the request, which
        # is told of the request as given, not of the one with "WhyNot" put in.
        if reply.startswith(b'{"Trace":'):
            raise BadRequestError(self._plugin.unread_reason(data))
        return _decode_text(reply) if raw else _parse(reply)


def shared_or_default() -> Grouper:
    """A Grouper on the plug-in this process has prepared, or else Grouper() (the demo data)."""
    plugin = _plugin.prepared()
    if plugin is None:
        return Grouper()
    grouper = Grouper.__new__(Grouper)
    grouper._plugin = plugin
    grouper._schema = None
    return grouper
