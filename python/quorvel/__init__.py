"""Quorvel for Python: HRG grouping with the plug-in libquorvel.so, over its C interface.

    from quorvel import Grouper
    grouper = Grouper("/data/hrg-refdata/")
    reply = grouper.group({"Group": "APC", "Spell": {"Id": "S1", "Episodes": [...]}})
    for reply in grouper.group_many(open("spells.jsonl"), raw=True): ...

quorvel.frame groups a pandas DataFrame of one row per episode, and quorvel.dask a Dask DataFrame on
a cluster.
"""

from .errors import BadRequestError, QuorvelError, QuorvelWarning
from .grouper import Grouper

__all__ = ["BadRequestError", "Grouper", "QuorvelError", "QuorvelWarning", "__version__"]
__version__ = "1.1.0"
