"""Grouping a stream of requests on several worker processes forked from this one.

A plug-in call takes a few microseconds, too short for threads: handing the GIL back and forth
around every call costs more than the call, so threads stop scaling beyond two. Each worker is
a fork of this process, so it already holds the prepared plug-in (its reference tables are shared
with this process, copy-on-write) and needs no preparation of its own. Requests travel to a worker
in chunks over a pipe and its replies come back over another, NUL-separated (neither a request
text nor a reply ever holds a NUL). A bounded number of chunks is in flight, so memory does not
grow with the input, and replies come back in input order.

Workers live for one run: they are stopped when the run ends, fails or is abandoned. A worker
ignores SIGINT, so Ctrl-C reaches this process alone, which then stops the workers.
"""

import collections
import fcntl
import itertools
import os
import select
import signal
import struct
from typing import Callable, Deque, Iterable, Iterator, List, Optional, Tuple, TypeVar

from .errors import QuorvelError

T = TypeVar("T")

# Frame header: kind and payload length.
_HEADER = struct.Struct("<BQ")
_REQUESTS, _REPLIES, _FAILURE, _STOP = 0, 1, 2, 3
_SEPARATOR = b"\0"

CHUNK_SIZE = 64
_CHUNKS_PER_WORKER = 4
# Linux lets a pipe grow to 1 MiB without privileges: fewer wake-ups per chunk.
_F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
_PIPE_SIZE = 1 << 20


def _read_exact(fd: int, length: int) -> Optional[bytes]:
    parts = []
    while length:
        part = os.read(fd, length)
        if not part:
            return None
        parts.append(part)
        length -= len(part)
    return parts[0] if len(parts) == 1 else b"".join(parts)


def _write_all(fd: int, *parts: bytes) -> None:
    for part in parts:
        view = memoryview(part)
        while view:
            view = view[os.write(fd, view):]


def _serve(requests_fd: int, replies_fd: int, call: Callable[[bytes], bytes],
           pack: Callable[[List[bytes]], bytes]) -> None:
    """A worker's loop: group each chunk of requests and send its replies back (as pack puts
    them), until stopped."""
    while True:
        header = _read_exact(requests_fd, _HEADER.size)
        if header is None:
            return
        kind, length = _HEADER.unpack(header)
        if kind == _STOP:
            return
        chunk = _read_exact(requests_fd, length) if length else b""
        if chunk is None:
            return
        try:
            payload = pack([call(request) for request in chunk.split(_SEPARATOR)])
            kind = _REPLIES
        except Exception as error:  # said to the parent, which raises it
            payload = str(error).encode("utf-8", "replace")
            kind = _FAILURE
        _write_all(replies_fd, _HEADER.pack(kind, len(payload)), payload)


class _Worker:
    __slots__ = ("pid", "requests_fd", "replies_fd", "outgoing", "incoming", "replies", "in_flight", "need",
                 "have", "kind", "parts")

    def __init__(self, pid: int, requests_fd: int, replies_fd: int) -> None:
        self.pid = pid
        self.requests_fd = requests_fd
        self.replies_fd = replies_fd
        self.outgoing: Deque[memoryview] = collections.deque()
        self.incoming = bytearray()
        self.replies: Deque[bytes] = collections.deque()
        self.in_flight = 0
        # The frame being read: its header (incoming) until need is known, then its parts.
        self.need: Optional[int] = None
        self.have = 0
        self.kind = _REPLIES
        self.parts: List[bytes] = []


class _Pool:
    """Up to size forked workers, started as the chunks need them. Belongs to one generator."""

    def __init__(self, call: Callable[[bytes], bytes], pack: Callable[[List[bytes]], bytes], size: int) -> None:
        self._call = call
        self._pack = pack
        self._size = size
        self._workers: List[_Worker] = []
        self._by_fd = {}
        self._poll = select.poll()

    @property
    def started(self) -> bool:
        return bool(self._workers)

    def _start(self) -> _Worker:
        requests_read, requests_write = os.pipe()
        replies_read, replies_write = os.pipe()
        for fd in (requests_write, replies_write):
            try:
                fcntl.fcntl(fd, _F_SETPIPE_SZ, _PIPE_SIZE)
            except OSError:
                pass  # a smaller pipe only means more wake-ups
        pid = os.fork()
        if pid == 0:  # the worker: never returns into the caller's code
            status = 1
            try:
                signal.signal(signal.SIGINT, signal.SIG_IGN)
                signal.signal(signal.SIGTERM, signal.SIG_DFL)
                os.close(requests_write)
                os.close(replies_read)
                # Ends of the other workers' pipes would keep them from seeing this process go.
                for other in self._workers:
                    os.close(other.requests_fd)
                    os.close(other.replies_fd)
                _serve(requests_read, replies_write, self._call, self._pack)
                status = 0
            except BaseException:
                pass
            finally:
                os._exit(status)
        os.close(requests_read)
        os.close(replies_write)
        os.set_blocking(requests_write, False)
        os.set_blocking(replies_read, False)
        worker = _Worker(pid, requests_write, replies_read)
        self._workers.append(worker)
        self._by_fd[replies_read] = worker
        self._by_fd[requests_write] = worker
        self._poll.register(replies_read, select.POLLIN)
        return worker

    def send(self, chunk: bytes) -> _Worker:
        """Queues a chunk on the least busy worker (a new one while the pool may grow)."""
        worker = min(self._workers, key=lambda w: w.in_flight) if self._workers else None
        if worker is None or (worker.in_flight and len(self._workers) < self._size):
            worker = self._start()
        worker.outgoing.append(memoryview(_HEADER.pack(_REQUESTS, len(chunk))))
        worker.outgoing.append(memoryview(chunk))
        worker.in_flight += 1
        self._flush(worker)
        return worker

    def _flush(self, worker: _Worker) -> None:
        outgoing = worker.outgoing
        was_waiting = bool(outgoing)
        try:
            while outgoing:
                written = os.write(worker.requests_fd, outgoing[0])
                if written == len(outgoing[0]):
                    outgoing.popleft()
                else:
                    outgoing[0] = outgoing[0][written:]
                    break
        except BlockingIOError:
            pass
        except BrokenPipeError:
            self._lost(worker)
        if outgoing:
            self._poll.register(worker.requests_fd, select.POLLOUT)
        elif was_waiting:
            try:
                self._poll.unregister(worker.requests_fd)
            except KeyError:
                pass

    def _receive(self, worker: _Worker) -> None:
        # Reads exactly the header, then exactly the payload, so each reply chunk is copied out
        # of the pipe once.
        while True:
            if worker.need is None:
                want = _HEADER.size - len(worker.incoming)
            else:
                want = worker.need - worker.have
            try:
                part = os.read(worker.replies_fd, want)
            except BlockingIOError:
                return
            if not part:
                self._lost(worker)
            if worker.need is None:
                worker.incoming += part
                if len(worker.incoming) < _HEADER.size:
                    continue
                kind, worker.need = _HEADER.unpack(worker.incoming)
                worker.kind = kind
                worker.incoming.clear()
                worker.parts = []
                worker.have = 0
                if worker.need:
                    continue
            else:
                worker.parts.append(part)
                worker.have += len(part)
                if worker.have < worker.need:
                    continue
            payload = worker.parts[0] if len(worker.parts) == 1 else b"".join(worker.parts)
            worker.need = None
            worker.parts = []
            if worker.kind == _FAILURE:
                raise QuorvelError(payload.decode("utf-8", "replace"))
            worker.replies.append(payload)
            worker.in_flight -= 1

    def _lost(self, worker: _Worker) -> None:
        try:
            _, status = os.waitpid(worker.pid, 0)
            how = f"signal {os.WTERMSIG(status)}" if os.WIFSIGNALED(status) else f"status {os.waitstatus_to_exitcode(status)}"
        except ChildProcessError:
            how = "unknown status"
        worker.pid = 0
        raise QuorvelError(f"a grouping worker process ended unexpectedly ({how}); its requests were not grouped")

    def wait(self, timeout_ms: Optional[int]) -> None:
        """Sends what can be sent and takes in what has come, waiting up to timeout_ms for either."""
        for fd, events in self._poll.poll(timeout_ms):
            worker = self._by_fd[fd]
            if fd == worker.replies_fd:
                self._receive(worker)
            else:
                self._flush(worker)

    def close(self) -> None:
        """Stops every worker and waits for each to end, so none is left a zombie.

        Ctrl-C (or another signal's exception) may come at any point of this, a second one while
        the workers are waited for included: the workers still left are then killed outright, all
        of them are still waited for, and the first such exception is raised once none is left.
        """
        interrupted: Optional[BaseException] = None
        while self._workers:
            try:
                self._stop_workers(force=interrupted is not None)
            except BaseException as error:  # KeyboardInterrupt and the like: finish first
                if interrupted is None:
                    interrupted = error
        if interrupted is not None:
            raise interrupted

    def _stop_workers(self, force: bool) -> None:
        # Each step leaves the worker's state such that a step interrupted part-way is taken up
        # again, never done twice: a descriptor is forgotten before it is closed, a process once
        # it has been waited for.
        for worker in self._workers:
            if worker.requests_fd >= 0:
                fd, worker.requests_fd = worker.requests_fd, -1
                idle = worker.in_flight == 0 and not worker.outgoing
                if worker.pid and idle and not force:
                    try:
                        os.write(fd, _HEADER.pack(_STOP, 0))
                    except OSError:
                        idle = False
                os.close(fd)
                if worker.pid and not idle:
                    self._signal(worker, signal.SIGTERM)
            if worker.replies_fd >= 0:
                fd, worker.replies_fd = worker.replies_fd, -1
                os.close(fd)
        for worker in self._workers:
            if worker.pid and force:
                self._signal(worker, signal.SIGKILL)
            while worker.pid:
                try:
                    os.waitpid(worker.pid, 0)
                except ChildProcessError:
                    pass
                worker.pid = 0
        self._workers.clear()

    @staticmethod
    def _signal(worker: _Worker, number: int) -> None:
        try:
            os.kill(worker.pid, number)
        except ProcessLookupError:
            pass


Chunk = Tuple[Optional[bytes], int, Optional[BaseException]]


def group_in_workers(
    requests: Iterable[object],
    workers: int,
    call: Callable[[bytes], bytes],
    encode_chunk: Callable[[List[object]], Tuple[Optional[bytes], int, Optional[Exception]]],
    pack: Callable[[List[bytes]], bytes],
    unpack: Callable[[bytes, int], List[T]],
    refuse: Optional[Callable[[bytes, List[T]], Optional[Tuple[int, Exception]]]] = None,
) -> Iterator[T]:
    """The replies to requests, in order, grouped on up to workers processes.

    encode_chunk turns a list of requests into one NUL-separated text and says how many of them it
    took (fewer when one cannot be sent, with that error). A worker packs a chunk's replies with
    pack, and unpack turns them back into that many results here. refuse, given a chunk and its
    results, names the first result that stands for no reply (its index, and the error to raise).
    An error, from the input, from a request or from refuse, is raised after the replies to every
    request before it.
    """
    iterator = iter(requests)
    pool = _Pool(call, pack, workers)
    window = workers * _CHUNKS_PER_WORKER
    order: Deque[Tuple[_Worker, int, bytes]] = collections.deque()

    def checked(chunk: bytes, results: List[T]) -> List[T]:
        # The results before the first refused one, with the error kept for after them; a plain
        # list keeps the common case free of another generator's cost per reply.
        nonlocal pending
        refused = refuse(chunk, results) if refuse else None
        if refused is None:
            return results
        index, pending = refused
        return results[:index]

    pending: Optional[BaseException] = None
    exhausted = False
    try:
        while True:
            while not exhausted and len(order) < window:
                items: List[object] = []
                try:
                    items.extend(itertools.islice(iterator, CHUNK_SIZE))
                except Exception as error:
                    pending = error
                taken_all = pending is None and len(items) == CHUNK_SIZE
                chunk, count, error = encode_chunk(items) if items else (None, 0, None)
                if error is not None and pending is None:
                    pending = error
                if not taken_all or count < len(items):
                    exhausted = True
                if count and exhausted and not order and not pool.started:
                    # The whole input in one chunk: done sooner here than by starting a worker.
                    yield from checked(chunk, unpack(pack([call(r) for r in chunk.split(_SEPARATOR)]), count))  # type: ignore[union-attr,arg-type]
                    break
                if count:
                    order.append((pool.send(chunk), count, chunk))  # type: ignore[arg-type]
            if not order:
                break
            worker, count, chunk = order[0]
            if not worker.replies:
                pool.wait(None)
                continue
            order.popleft()
            results = checked(chunk, unpack(worker.replies.popleft(), count))
            yield from results
            if len(results) < count:
                break
            pool.wait(0)
    finally:
        pool.close()
    if pending is not None:
        raise pending
