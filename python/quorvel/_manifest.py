"""The manifest that pins a reference folder to one release, as `quorvel refdata encrypt` writes it
(MANIFEST.json beside the six files: each file's size and SHA-256, and the folder digest), checked
before the folder is prepared: a folder whose files are not the ones listed is refused, naming the
file, as every quorvel command refuses it."""

import hashlib
import json
import os
from typing import List, Optional

from ._reference_files import NAMES
from .errors import QuorvelError

FILE_NAME = "MANIFEST.json"
_MOST_BYTES = 1 << 20
_READ_SIZE = 1 << 18


def _digests(folder: str) -> Optional[tuple]:
    """The folder digest and each file's size and SHA-256, reading every file once; None when a
    file cannot be read (the preparation then says why)."""
    whole = hashlib.sha256()
    files = []
    for name in NAMES:
        own = hashlib.sha256()
        try:
            with open(os.path.join(folder, name), "rb") as f:
                size = os.fstat(f.fileno()).st_size
                whole.update(name.encode("ascii") + b"\0" + size.to_bytes(8, "big"))
                read = 0
                while True:
                    block = f.read(_READ_SIZE)
                    if not block:
                        break
                    read += len(block)
                    whole.update(block)
                    own.update(block)
        except OSError:
            return None
        if read != size:
            return None
        files.append((size, own.hexdigest()))
    return whole.hexdigest(), files


def check(folder: str) -> None:
    """Raises QuorvelError, naming each file that is not the one the folder's manifest lists, when
    the folder has a manifest; a folder without one is not checked, nor one with a file that cannot
    be read, which the preparation then names."""
    path = os.path.join(folder, FILE_NAME)
    if not os.path.lexists(path):
        return
    try:
        with open(path, "rb") as f:
            text = f.read(_MOST_BYTES + 1)
        manifest = json.loads(text) if len(text) <= _MOST_BYTES else None
        listed = {entry["name"]: (entry["bytes"], entry["sha256"]) for entry in manifest["files"]}
        expected_digest = manifest["sha256"]
    except (OSError, ValueError, TypeError, KeyError):
        raise QuorvelError(f"reference data not prepared: {path} is no manifest of a reference folder "
                           "(it needs \"sha256\" and \"files\"): it cannot be checked") from None
    release = manifest.get("release")
    says = f"the manifest of release {json.dumps(release)} says" if isinstance(release, str) and release else \
        "the manifest says"
    problems: List[str] = []
    for name in set(listed) - set(NAMES):
        problems.append(f"{path} lists {json.dumps(name)}, which is no reference file")
    actual = _digests(folder)
    if actual is None:
        return  # a file that cannot be read: the preparation says which and why
    for index, name in enumerate(NAMES):
        if name not in listed:
            problems.append(f"{path} does not list {name} with its \"bytes\" and \"sha256\": it cannot be checked")
            continue
        size, sha256 = actual[1][index]
        bytes_listed, sha256_listed = listed[name]
        where = os.path.join(folder, name)
        if size != bytes_listed:
            problems.append(f"{where} is {size} bytes where {says} {bytes_listed}: "
                            "it is not the file the manifest was made with")
        elif sha256 != sha256_listed:
            problems.append(f"{where} has the SHA-256 {sha256} where {says} {sha256_listed}: "
                            "it is not the file the manifest was made with")
    if not problems and actual[0] != expected_digest:
        problems.append(f"{path} gives the folder digest {expected_digest}, which is not that of the files it "
                        f"lists (sha256:{actual[0]}): the manifest is damaged")
    if problems:
        raise QuorvelError(f"reference data not prepared from {folder}: it is not the data its manifest pins: "
                           + "; ".join(problems))
