"""Grouping a Dask DataFrame of episode rows on a distributed cluster, as group_frame groups a pandas one.

    from distributed import Client
    import dask.dataframe as dd
    from quorvel.dask import group_dataframe

    client = Client("scheduler:8786")
    episodes = dd.read_csv("/data/apc-*.csv", dtype=str, keep_default_na=False)
    grouped = group_dataframe(episodes, method="APC", refdata="/data/hrg-2023/")
    grouped.to_parquet("/data/grouped/")

Each partition is grouped by group_frame on a worker, so the result has the same columns and
cells. A spell must lie whole in one partition: when its rows are spread over several (or are not
next to each other), the rows are shuffled by spell and each spell's episodes put back in episode
order first. Each worker process prepares the plug-in once, on its first partition, and keeps it
for every later one.

dask and distributed are needed for this module only: Debian's python3-dask and
python3-distributed, or pip install "dask[dataframe]" distributed.
"""

import threading
import warnings
from typing import Any, Dict, Optional, Tuple

from .errors import QuorvelWarning
from .frame import group_frame

_GROUP_COLUMN = "Group"
_ORDER_COLUMN = "Id"
# Where a row was before the shuffle: the episodes of a spell whose order values tie keep it.
_PARTITION_COLUMN = "__quorvel_partition"
_ROW_COLUMN = "__quorvel_row"

Settings = Tuple[Optional[str], Optional[str]]  # (refdata, library) as the workers see them

_lock = threading.Lock()
_groupers: Dict[Settings, Any] = {}
_preparations = 0  # how many Groupers this process made: one per worker process and settings


def _dask():
    try:
        import dask
        import dask.dataframe
        import pandas
    except ImportError as error:
        raise ImportError(
            "quorvel.dask needs dask, which is not installed "
            "(apt-get install python3-dask python3-distributed, or pip install \"dask[dataframe]\" distributed)"
        ) from error
    return dask, dask.dataframe, pandas


def _worker_grouper(settings: Settings):
    """The Grouper of this worker process for settings, made (and the plug-in prepared) on first use."""
    global _preparations
    with _lock:
        grouper = _groupers.get(settings)
        if grouper is None:
            from .grouper import Grouper
            refdata, library = settings
            with warnings.catch_warnings():
                # The client warns about the demo data once; a worker's warnings reach nobody.
                warnings.simplefilter("ignore", QuorvelWarning)
                grouper = Grouper(refdata, library=library)
            _groupers[settings] = grouper
            _preparations += 1
        return grouper


def _empty_frame(pandas, spell_id: str, method: Optional[str]):
    columns = [spell_id] if method is not None else [spell_id, _GROUP_COLUMN]
    return pandas.DataFrame({name: pandas.Series([], dtype=object) for name in columns})


def _output_columns(settings: Settings, spell_id: str, method: Optional[str]):
    """The result's empty frame, made on a worker: its columns come from the plug-in's schema there."""
    _, _, pandas = _dask()
    return group_frame(_empty_frame(pandas, spell_id, method), method=method, spell_id=spell_id,
                       grouper=_worker_grouper(settings), threads=1)


def _spell_layout(frame, spell_id: str, group: Optional[str]):
    """One row for a partition: whether each of its spells' rows lie next to each other."""
    import pandas
    keys = frame[spell_id] if group is None else frame[spell_id].astype(str) + "\0" + frame[group].astype(str)
    runs = int((keys != keys.shift()).sum()) if len(keys) else 0
    return pandas.DataFrame({"contiguous": [runs == keys.nunique()]})


def _with_position(frame, partition_info=None):
    frame = frame.copy()
    frame[_PARTITION_COLUMN] = partition_info["number"] if partition_info else 0
    frame[_ROW_COLUMN] = range(len(frame))
    return frame


def _in_episode_order(frame, spell_id: str, group: Optional[str]):
    """The rows of each spell together, in episode order ("Id" as a number where it is one), rows
    whose order ties in the order they came; without the position columns."""
    import pandas
    keys = [spell_id] + ([group] if group is not None else [])
    ordered = frame.assign(__quorvel_order=pandas.to_numeric(frame[_ORDER_COLUMN], errors="coerce")
                           if _ORDER_COLUMN in frame.columns else 0)
    ordered = ordered.sort_values(keys + ["__quorvel_order", _PARTITION_COLUMN, _ROW_COLUMN], kind="stable",
                                  na_position="last")
    return ordered.drop(columns=["__quorvel_order", _PARTITION_COLUMN, _ROW_COLUMN])


def _group_partition(frame, settings: Settings, method: Optional[str], spell_id: str, reorder: bool):
    if reorder:
        frame = _in_episode_order(frame, spell_id, None if method is not None else _GROUP_COLUMN)
    return group_frame(frame, method=method, spell_id=spell_id, grouper=_worker_grouper(settings), threads=1)


def group_dataframe(ddf: Any, map: Optional[Any] = None, method: Optional[str] = None, spell_id: str = "SpellId",
                    refdata: Optional[str] = None, library: Optional[str] = None) -> Any:
    """Groups a Dask DataFrame of one row per episode; returns a Dask DataFrame of one row per input
    row, with group_frame's columns and cells and the input row's index.

    map: a column map; not yet supported (raises NotImplementedError).
    method, spell_id: as in group_frame.
    refdata: the reference folder as the workers see it; None groups with the demo data found
        beside the plug-in on the workers (not clinical data), with a QuorvelWarning here.
    library: libquorvel.so as the workers see it; None lets each worker find it as Grouper does.
    The key is read on the workers from QUORVEL_REFDATA_KEY, never sent with the tasks.

    Runs on the current scheduler: the distributed Client made last, when there is one. Before it
    returns, it reads the spell column once to see whether spells lie whole in their partitions,
    and asks a worker for the result's columns, so a reference folder that the workers cannot
    read raises QuorvelError here, with the reason. When a spell's rows are spread over partitions
    (or lie apart within one), the result is partitioned by spell, not as the input: its index
    still names each row's input row (sort_index() puts them back in order).
    Raises ValueError when the frame lacks the spell column, or the "Group" column without method.
    """
    dask, dataframe, pandas = _dask()
    if map is not None:
        raise NotImplementedError("column maps are not yet supported by quorvel.dask.group_dataframe: "
                                  "rename the columns to the plug-in's field names (quorvel schema lists them)")
    if not isinstance(ddf, dataframe.DataFrame):
        raise TypeError(f"group_dataframe takes a Dask DataFrame, not {type(ddf).__name__}")
    names = [str(name) for name in ddf.columns]
    if spell_id not in names:
        raise ValueError(f"the frame has no {spell_id!r} column to make spells from")
    if method is None and _GROUP_COLUMN not in names:
        raise ValueError('the frame has no "Group" column; name the grouping method with method=')
    if refdata is None:
        warnings.warn("grouping with the demo reference data on the workers (made up for demonstration, not "
                      "clinical data); give refdata= for your own", QuorvelWarning, stacklevel=2)
    settings: Settings = (refdata, library)
    group = None if method is not None else _GROUP_COLUMN

    layout = ddf.map_partitions(_spell_layout, spell_id, group,
                                meta=pandas.DataFrame({"contiguous": pandas.Series([], dtype=bool)}))
    spread = ddf[spell_id].map_partitions(lambda ids: ids.drop_duplicates(), meta=ddf[spell_id]._meta)
    meta_task = dask.delayed(_output_columns, pure=False)(settings, spell_id, method)
    contiguous, most_partitions, meta = dask.compute(
        layout["contiguous"].all(), spread.value_counts(split_out=max(1, ddf.npartitions // 16)).max(), meta_task)
    # No spell in two partitions: the largest number of partitions a spell identifier is found in
    # is 1 (or nothing, for a frame without rows).
    whole = bool(contiguous) and (pandas.isna(most_partitions) or int(most_partitions) <= 1)

    if not whole:
        positioned = ddf.map_partitions(_with_position, meta=_with_position(ddf._meta))
        ddf = positioned.shuffle(on=spell_id)
    return ddf.map_partitions(_group_partition, settings, method, spell_id, not whole, meta=meta)
