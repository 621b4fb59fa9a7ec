"""Grouping a Dask DataFrame of episode rows on a distributed cluster, as group_frame groups a pandas one.

    from distributed import Client
    import dask.dataframe as dd
    from quorvel.dask import group_dataframe

    client = Client("scheduler:8786")
    episodes = dd.read_csv("/data/apc-*.csv", dtype=str, keep_default_na=False)
    grouped = group_dataframe(episodes, method="APC", refdata="/data/hrg-2023/")
    grouped.to_parquet("/data/grouped/")

    # An extract with its own column names, through the map quorvel group --map reads:
    extract = dd.read_csv("/data/extract-*.csv", dtype=str, keep_default_na=False)
    grouped = group_dataframe(extract, map="/data/extract.map.toml", refdata="/data/hrg-2023/")

Each partition is grouped by group_frame on a worker, so the result has the same columns and
cells. A spell must lie whole in one partition: one cut by the boundary of two partitions (a file
sorted by spell, read in blocks) moves whole into the first of them; when spells lie otherwise
apart, the rows are shuffled by spell and each spell's episodes put back in episode order first.
Each worker process prepares the plug-in once, on its first partition, and keeps it for every
later one.

dask and distributed are needed for this module only: Debian's python3-dask and
python3-distributed, or pip install "dask[dataframe]" distributed.
"""

import contextlib
import gc
import threading
import warnings
from typing import Any, Dict, Optional, Tuple

from . import _column_map
from .errors import QuorvelWarning
from .frame import group_frame

_SPELL_ID_FIELD = "SpellId"
_GROUP_COLUMN = "Group"
_ORDER_COLUMN = "Id"
# Where a row was before the shuffle: the episodes of a spell whose order values tie keep it.
_POSITION_COLUMN = "__quorvel_position"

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


def _output_columns(settings: Settings, empty, spell_id: str, method: Optional[str], column_map):
    """The result's empty frame, made on a worker from the input's (empty): its columns come from
    the plug-in's schema there, after the input's own. A map that does not fit that schema raises
    here."""
    return group_frame(empty, method=method, spell_id=spell_id, grouper=_worker_grouper(settings), threads=1,
                       map=column_map)


def _spell_keys(frame, spell_id: str, group: Optional[str]):
    """What makes a row's spell: its identifier, and its method when each row names its own."""
    ids = frame[spell_id].astype(str)
    return ids if group is None else ids + "\0" + frame[group].astype(str)


def _spell_summary(frame, spell_id: str, group: Optional[str], shards: int):
    """What the client needs of a partition to see how spells lie: its row count, whether each
    spell's rows lie next to each other, its first and last spell; then the 64-bit hashes of its
    spells, in shards by their value. Two spells whose hashes collide can only make the
    spells look spread when they are not, which costs a shuffle, never a wrong result."""
    import pandas
    keys = _spell_keys(frame, spell_id, group)
    runs = int((keys != keys.shift()).sum()) if len(keys) else 0
    distinct = keys.drop_duplicates()
    layout = (len(keys), runs == len(distinct), keys.iloc[0] if len(keys) else None,
              keys.iloc[-1] if len(keys) else None)
    hashes = pandas.util.hash_pandas_object(distinct, index=False).to_numpy()
    return (layout, *([hashes[hashes % shards == shard] for shard in range(shards)] if shards > 1 else [hashes]))


def _spread(shard) -> Tuple[int, int]:
    """Of the spells in one shard of every partition's hashes: the most partitions one lies in, and
    how many lie in more than one."""
    import numpy
    hashes = numpy.concatenate(shard)
    if not len(hashes):
        return 0, 0
    counts = numpy.unique(hashes, return_counts=True)[1]
    return int(counts.max()), int((counts > 1).sum())


def _first_spell(part, spell_id: str, group: Optional[str]):
    """The rows of a partition's first spell: all that moves to the partition before."""
    keys = _spell_keys(part, spell_id, group)
    return part[(keys == keys.iloc[0]).values]


def _stitched(part, moved_in, spell_id: str, group: Optional[str], give_first: bool):
    """A partition without its first spell when the partition before ends with it (it goes there),
    and with the rows of its own last spell from the next partition (moved_in) when there are any."""
    import pandas
    if give_first:
        keys = _spell_keys(part, spell_id, group)
        part = part[(keys != keys.iloc[0]).values]
    return part if moved_in is None else pandas.concat([part, moved_in])


def _with_position(frame, partition_info=None):
    import numpy
    number = partition_info["number"] if partition_info else 0
    # (partition, row) in one number, which orders as the pair does.
    return frame.assign(**{_POSITION_COLUMN: numpy.arange(len(frame), dtype=numpy.int64) + (number << 32)})


def _in_episode_order(frame, spell_id: str, group: Optional[str], order: str):
    """The rows of each spell together, in episode order (the column order as a number where it is
    one), rows whose order ties in the order they came; without the position column."""
    import pandas
    keys = [spell_id] + ([group] if group is not None else [])
    # Sorted as a frame of the keys only; the rows are then taken once, without the position.
    sorting = pandas.DataFrame({**{f"k{i}": frame[key].to_numpy() for i, key in enumerate(keys)},
                                "order": pandas.to_numeric(frame[order], errors="coerce").to_numpy()
                                if order in frame.columns else 0,
                                "position": frame[_POSITION_COLUMN].to_numpy()})
    rows = sorting.sort_values([f"k{i}" for i in range(len(keys))] + ["order", "position"], kind="stable",
                               na_position="last").index.to_numpy()
    columns = [i for i, name in enumerate(frame.columns) if name != _POSITION_COLUMN]
    return frame.iloc[rows, columns]


@contextlib.contextmanager
def _collector_paused():
    """The cyclic garbage collector off for a while: a partition makes a container per cell and
    none of them cycles, and collections over them took a fifth of the time. Left as found."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            gc.enable()


def _group_partition(frame, settings: Settings, method: Optional[str], spell_id: str,
                     columns: Tuple[str, Optional[str], str], reorder: bool, column_map):
    if reorder:
        frame = _in_episode_order(frame, *columns)
    grouper = _worker_grouper(settings)
    with _collector_paused():
        return group_frame(frame, method=method, spell_id=spell_id, grouper=grouper, threads=1, map=column_map)


def _mapped_column(column_map, field: str, names, default: Optional[str]) -> Optional[str]:
    """The frame's column the map gives field from, else default; ValueError when the map names
    a column the frame lacks."""
    source = column_map.find(field) if column_map is not None else None
    if source is None:
        return default
    try:
        return names[_column_map.resolve(source, names, "the frame")[0]]
    except ValueError as error:
        raise ValueError(f"{error}, which the column map gives for {field}") from None


def group_dataframe(ddf: Any, map: Optional[Any] = None, method: Optional[str] = None, spell_id: str = "SpellId",
                    refdata: Optional[str] = None, library: Optional[str] = None) -> Any:
    """Groups a Dask DataFrame of one row per episode; returns a Dask DataFrame of one row per input
    row, with group_frame's columns and cells and the input row's index.

    map: a column map, as in group_frame: a dict, or the path of its TOML file (the file quorvel
        group --map reads) as the client sees it. It is read here, once, and travels to the
        workers with the tasks; one that cannot be read raises ValueError here, before anything
        runs on the cluster. Its SpellId, Group and Id columns are the spell, method and episode
        order columns when it names them.
    method, spell_id: as in group_frame.
    refdata: the reference folder as the workers see it; None groups with the demo data found
        beside the plug-in on the workers (not clinical data), with a QuorvelWarning here.
    library: libquorvel.so as the workers see it; None lets each worker find it as Grouper does.
    The key is read on the workers from QUORVEL_REFDATA_KEY, never sent with the tasks.

    Runs on the current scheduler: the distributed Client made last, when there is one. Before it
    returns, it reads the spell column once to see how spells lie in the partitions, and asks a
    worker for the result's columns, so a reference folder that the workers cannot read raises
    QuorvelError here, with the reason. A spell cut only by the boundary of two partitions (a file
    sorted by spell, read in blocks) moves whole into the first; when spells lie otherwise apart,
    the rows are shuffled by spell and the result is partitioned by spell, not as the input: its
    index still names each row's input row (sort_index() puts them back in order).
    Raises ValueError when the frame lacks the spell column, or the "Group" column without method,
    or a column the map names; or when the map does not fit the plug-in's schema on the workers.
    """
    dask, dataframe, pandas = _dask()
    if not isinstance(ddf, dataframe.DataFrame):
        raise TypeError(f"group_dataframe takes a Dask DataFrame, not {type(ddf).__name__}")
    column_map = _column_map.load(map) if map is not None else None
    names = [str(name) for name in ddf.columns]
    spell_column = _mapped_column(column_map, _SPELL_ID_FIELD, names, spell_id)
    if spell_column not in names:
        raise ValueError(f"the frame has no {spell_id!r} column to make spells from")
    if method is None and column_map is not None and column_map.group:
        method = column_map.group
    group = None if method is not None else _mapped_column(column_map, _GROUP_COLUMN, names, _GROUP_COLUMN)
    if group is not None and group not in names:
        raise ValueError('the frame has no "Group" column; name the grouping method with method=' +
                         (" or with group in the column map" if column_map is not None else ""))
    order = _mapped_column(column_map, _ORDER_COLUMN, names, _ORDER_COLUMN)
    for field, _ in column_map.fields if column_map is not None else ():
        _mapped_column(column_map, field, names, None)
    if refdata is None:
        warnings.warn("grouping with the demo reference data on the workers (made up for demonstration, not "
                      "clinical data); give refdata= for your own", QuorvelWarning, stacklevel=2)
    settings: Settings = (refdata, library)

    # How the spells lie in the partitions. Of the rows, only the spell (and method) columns are
    # read for this, which a reader of files is told, so that it reads no other; one task per
    # partition reads them and hashes its spells, and only the hashes travel, in shards counted
    # on the workers.
    shards = max(1, ddf.npartitions // 16)
    key_parts = ddf[[spell_column] + ([group] if group else [])].to_delayed()
    summaries = [dask.delayed(_spell_summary, nout=1 + shards)(part, spell_column, group, shards)
                 for part in key_parts]
    spreads = [dask.delayed(_spread)([summary[1 + shard] for summary in summaries]) for shard in range(shards)]
    meta_task = dask.delayed(_output_columns, pure=False)(settings, ddf._meta, spell_id, method, column_map)
    rows, spreads, meta = dask.compute([layout for layout in (summary[0] for summary in summaries)], spreads,
                                       meta_task)
    layout = pandas.DataFrame(rows, columns=["rows", "contiguous", "first", "last"])
    most = max(most for most, _ in spreads)
    spread = sum(count for _, count in spreads)
    # A spell cut by the boundary of two partitions, as when a file sorted by spell is read in
    # blocks, moves whole into the first of them; anything else is shuffled.
    nonempty = layout.index[layout["rows"] > 0].tolist()
    cuts = {a for a, b in zip(nonempty, nonempty[1:]) if layout.at[a, "last"] == layout.at[b, "first"]}
    contiguous = bool(layout["contiguous"].all())
    reorder = False
    if contiguous and most <= 1:
        pass
    elif contiguous and most == 2 and spread == len(cuts):
        parts = ddf.to_delayed()
        following = {a: b for a, b in zip(nonempty, nonempty[1:])}
        given = {following[a] for a in cuts}
        # Only the moving rows travel between workers, not the partitions they come from.
        moved = {k: dask.delayed(_first_spell)(parts[following[k]], spell_column, group) for k in cuts}
        stitched = [dask.delayed(_stitched)(part, moved.get(k), spell_column, group, k in given)
                    for k, part in enumerate(parts)]
        ddf = dataframe.from_delayed(stitched, meta=ddf._meta, verify_meta=False)
    else:
        positioned = ddf.map_partitions(_with_position, meta=_with_position(ddf._meta))
        ddf = positioned.shuffle(on=spell_column)
        reorder = True
    return ddf.map_partitions(_group_partition, settings, method, spell_id, (spell_column, group, order), reorder,
                              column_map, meta=meta)
