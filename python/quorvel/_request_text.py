"""What may be sent to the plug-in as a request, and why not, in the words of quorvel group and
the service (host/intake/request_text.h): the plug-in reads a request only up to its first NUL,
cuts every text at an escaped NUL (\\u0000), and copies bytes that are not UTF-8 into its reply,
so such a request is refused before it is sent."""

import re
from typing import Optional

# The plug-in's parser counts a text's bytes, and its reply's, in 32 bits.
MAX_BYTES = 2**32 - 1

# A \u0000 escape whose backslash is not itself escaped: an even run of backslashes before it.
_ESCAPED_NUL = re.compile(rb"(?<!\\)(?:\\\\)*(\\u0000)")


def find_nul(data: bytes) -> int:
    """The offset of the first NUL in data, raw or escaped as \\u0000 (its backslash), or -1."""
    raw = data.find(b"\0")
    if raw >= 0:
        return raw
    if b"\\" not in data or b"\\u0000" not in data:
        return -1
    match = _ESCAPED_NUL.search(data)
    return match.start(1) if match else -1


def refusal(data: bytes, max_bytes: int = MAX_BYTES, utf8: bool = False) -> Optional[str]:
    """Why data may not be sent, or None when it may: longer than max_bytes, a NUL byte or an
    escaped NUL, or bytes that are not UTF-8 (the first problem in that order). utf8: data is
    known to be UTF-8 (encoded strictly from a text), so it is not checked again."""
    if len(data) > max_bytes:
        return f"too long: the request is {len(data)} bytes, more than the {max_bytes} a request may be"
    raw = data.find(b"\0")
    invalid = -1
    if raw < 0 and not utf8:
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as error:
            invalid = error.start
    nul = raw if raw >= 0 else (find_nul(data) if invalid < 0 else -1)
    if nul >= 0:
        return f"the request holds a NUL character at byte offset {nul}, where the plug-in would cut its text short"
    if invalid >= 0:
        return (f"not UTF-8: the byte 0x{data[invalid]:02X} at byte offset {invalid} begins no UTF-8 "
                "character")
    return None
