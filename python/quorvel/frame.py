"""Grouping a pandas DataFrame of one row per episode, as `quorvel group` groups a CSV file.

Rows next to each other with the same spell identifier (and grouping method) make one spell. The
result has one row per input row, with the index of the input and the columns of the command's
CSV output: the input's columns (all of them unless input_columns says otherwise; one named like
an output column as "Input.<name>"), then the spell identifier, "Id", "Group", "SpellSuccess",
the spell's output fields as "Spell.<name>", "Success", the episode's output fields and "Errors".
Every cell is a text.

pandas is needed for this module only: ``pip install pandas`` or Debian's python3-pandas.
"""

import builtins
import itertools
import math
from json.encoder import encode_basestring as _quoted
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple, Union

from . import _column_map
from .grouper import Grouper, _available_cores, shared_or_default

_LIST_SEPARATOR = ";"
_ERROR_SEPARATOR = " | "
_SPELL_ID_COLUMN = "SpellId"
_GROUP_COLUMN = "Group"
_ID_COLUMN = "Id"
# Spells whose requests are made together.
_REQUEST_BATCH = 1024


def _pandas():
    try:
        import pandas
    except ImportError as error:
        raise ImportError(
            "quorvel.frame needs pandas, which is not installed "
            "(pip install pandas, or apt-get install python3-pandas)"
        ) from error
    return pandas


def _cell_text(value: Any) -> str:
    """A cell as the text a CSV file would hold: missing values are empty, and a whole number
    that pandas read as a float (a column with gaps) loses its ".0"."""
    if isinstance(value, str):
        return value
    if value is None:
        return ""
    if isinstance(value, float):
        if math.isnan(value):
            return ""
        return str(int(value)) if value.is_integer() else repr(value)
    try:
        if value != value:  # pandas.NA, NaT
            return ""
    except (TypeError, ValueError):
        pass
    return str(value)


def _column_texts(pandas: Any, column: Any) -> List[str]:
    values = column.tolist()
    # A column read with dtype=str holds texts only, which pandas tells without a look at each.
    if pandas.api.types.infer_dtype(column, skipna=False) == "string":
        return values
    return [value if type(value) is str else _cell_text(value) for value in values]


def _reply_text(value: Any) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return _LIST_SEPARATOR.join(item for item in value if isinstance(item, str))
    return ""


def _cells(parts: List[Dict[str, Any]], fields: List[str]) -> List[List[str]]:
    """The cells of each field, a list per field, over the parts of replies (spells' or episodes')."""
    values = zip(*[list(map(part.get, fields)) for part in parts]) if parts else [[] for _ in fields]
    # Most values are texts, absent or no list at all: those without a call.
    return [[value if type(value) is str else "" if value is None or value == [] else _reply_text(value)
             for value in column] for column in values]


def _replies_in_batches(grouper: Grouper, requests: Iterator[str]) -> Iterator[Any]:
    """The replies to requests grouped on this thread, a batch at a time."""
    while True:
        batch = list(itertools.islice(requests, _REQUEST_BATCH))
        if not batch:
            return
        yield from grouper._group_texts(batch)


def _append_errors(errors: List[str], part: Any) -> None:
    if not isinstance(part, dict) or not isinstance(part.get("Errors"), list):
        return
    for error in part["Errors"]:
        if not isinstance(error, dict):
            error = {}
        text = f"{_reply_text(error.get('Field'))}: {_reply_text(error.get('Message'))}"
        value = error.get("Value")
        if isinstance(value, str) and value:
            text += f" ({value})"
        errors.append(text)


class _ModeFields:
    def __init__(self, mode: Dict[str, Any]) -> None:
        def outputs(member: str) -> List[str]:
            return [field["Name"] for field in mode.get(member, [])
                    if isinstance(field, dict) and field.get("Name") not in (None, "", "Id", "Errors")]

        self.input_fields = {field.get("Name") for member in ("InputSpellFields", "InputEpisodeFields")
                             for field in mode.get(member, []) if isinstance(field, dict)}
        self.input_lists = {field.get("Name") for field in mode.get("InputEpisodeFields", [])
                            if isinstance(field, dict) and field.get("Type") == "stringarray"}
        self.spell_outputs = outputs("OutputSpellFields")
        self.episode_outputs = outputs("OutputEpisodeFields")
        limit = mode.get("MaxEpisodes")
        self.max_episodes = limit if isinstance(limit, int) and limit > 0 else None


def _output_fields(modes: Dict[str, _ModeFields]) -> Tuple[List[str], List[str]]:
    # Every method's outputs, whether one method is named or each row names its own, as the command
    # writes them: the same columns for every frame on one plug-in.
    spell: List[str] = []
    episode: List[str] = []
    for fields in modes.values():
        spell += [field for field in fields.spell_outputs if field not in spell]
        episode += [field for field in fields.episode_outputs if field not in episode]
    return spell, episode


class _Field:
    def __init__(self, name: str, columns: List[int], wide: bool = False, date: Optional[str] = None) -> None:
        self.name = name
        self.columns = columns
        self.wide = wide
        self.date = date


class _Layout:
    """The frame's columns under the column map, as the command lays out a CSV header: the spell,
    method and "Id" columns, the fields a row can send, and per method those it sends."""

    def __init__(self, names: List[str], column_map: Optional[_column_map.ColumnMap], method: Optional[str],
                 spell_id: str, modes: Dict[str, _ModeFields]) -> None:
        sources = set()

        def mapped(field: str, source: _column_map.Source) -> List[int]:
            try:
                found = _column_map.resolve(source, names, "the frame")
            except ValueError as error:
                raise ValueError(f"{error}, which the column map gives for {field}") from None
            sources.update(found)
            return found

        spell_source = column_map.find(_SPELL_ID_COLUMN) if column_map else None
        group_source = column_map.find(_GROUP_COLUMN) if column_map else None
        if spell_source is not None:
            self.spell = mapped(_SPELL_ID_COLUMN, spell_source)[0]
        elif spell_id in names:
            self.spell = names.index(spell_id)
        else:
            raise ValueError(f"the frame has no {spell_id!r} column to make spells from")
        self.spell_name = _SPELL_ID_COLUMN if spell_source is not None else spell_id
        self.method = method if method is not None else (column_map.group if column_map else "") or None
        self.group: Optional[int] = None
        if self.method is None:
            if group_source is not None:
                self.group = mapped(_GROUP_COLUMN, group_source)[0]
            elif _GROUP_COLUMN in names:
                self.group = names.index(_GROUP_COLUMN)
            else:
                raise ValueError('the frame has no "Group" column; name the grouping method with method=' +
                                 (" or with group in the column map" if column_map else ""))
        self.fields: List[_Field] = []
        if column_map:
            for field, source in column_map.fields:
                if field not in (_SPELL_ID_COLUMN, _GROUP_COLUMN):
                    self.fields.append(_Field(field, mapped(field, source), source.wide))
        for i, name in enumerate(names):
            if i in (self.spell, self.group) or name in (_SPELL_ID_COLUMN, _GROUP_COLUMN, spell_id):
                continue
            if column_map and column_map.find(name) is not None:
                continue  # the map gives this field, from this column or from others
            self.fields.append(_Field(name, [i]))
        for field in self.fields:
            field.date = column_map.dates.get(field.name) if column_map else None
        ids = [field.columns[0] for field in self.fields if field.name == _ID_COLUMN]
        self.id = ids[0] if ids else None

        def plan(inputs, lists):
            return [(f, field.name in lists) for f, field in enumerate(self.fields) if field.name in inputs]

        self.plans = {name: plan(mode.input_fields, mode.input_lists) for name, mode in modes.items()}
        every = set().union(*(mode.input_fields for mode in modes.values())) if modes else set()
        lists = set().union(*(mode.input_lists for mode in modes.values())) if modes else set()
        self.any_method = plan(every, lists)
        self.sent_columns = sorted({self.spell} | {c for f, _ in self.any_method for c in self.fields[f].columns})

    def plan(self, method: str) -> List[Tuple[int, bool]]:
        return self.plans.get(method, self.any_method)


def _kept(names: List[str], input_columns: Union[str, Sequence[str]]) -> List[int]:
    if isinstance(input_columns, str) and input_columns in ("all", "none"):
        return list(range(len(names))) if input_columns == "all" else []
    wanted = input_columns.split(",") if isinstance(input_columns, str) else [str(name) for name in input_columns]
    missing = [name for name in wanted if name not in names]
    if missing:
        raise ValueError("the frame has no column " + ", ".join(f'"{name}"' for name in missing) +
                         " of those input_columns keeps")
    return [names.index(name) for name in wanted]


def _order_key(order: str) -> Tuple[int, Any]:
    if order and len(order) <= 18 and order.isascii() and order.isdigit():
        return (0, int(order))
    return (1, order)


def group_frame(df: Any, method: Optional[str] = None, spell_id: str = "SpellId",
                grouper: Optional[Grouper] = None, threads: Optional[int] = None, map: Any = None,
                sort: bool = False, input_columns: Union[str, Sequence[str]] = "all") -> Any:
    """Groups a DataFrame of one row per episode; returns a DataFrame of one row per input row.

    method: the grouping method of every row (APC, NAC, EM, ACC, PCC, NCC, NRD); None reads it
        from the column map, else from each row's "Group" column. A "Group" column is never sent
        as an episode field.
    spell_id: the column that identifies the spell (unless the map names one); it becomes the
        spell's "Id".
    grouper: the Grouper to use; None shares the plug-in this process has prepared, or makes a
        Grouper on the demo data when it has none. threads: as in Grouper.group_many.
    map: a column map, as a dict or the path of its TOML file (the file quorvel group --map
        reads): which columns hold which fields, wide code columns, date forms.
    sort: put the rows of each spell together (by spell, then the episode order "Id") before
        grouping; each result row stays in its input row's place. Without it, a spell whose rows
        do not lie together raises ValueError.
    input_columns: the input columns the result starts with: "all", "none", or a list of names.

    Every other column named as an input field of the row's method is an episode field; other
    columns are not sent. Fields that the schema types as lists hold their codes in one cell
    separated by ";" (or, mapped, one code a column), and an empty or missing cell sends nothing.
    Read CSV files with dtype=str and keep_default_na=False so that codes such as "0123" keep
    their zeros. A row without a spell identifier or method, with a NUL in a cell that is sent,
    with a date not of its form, or beyond its method's episodes gets a row whose "Errors" says so,
    and ends the spell before it. Raises ValueError when the frame lacks the spell or method
    column, a column the map names, or the map does not fit the plug-in's schema.
    """
    pandas = _pandas()
    import numpy  # pandas's own
    if not isinstance(df, pandas.DataFrame):
        raise TypeError(f"group_frame takes a pandas DataFrame, not {type(df).__name__}")
    names = [str(name) for name in df.columns]
    for name in names:
        if names.count(name) > 1:
            raise ValueError(f'the frame names the column "{name}" {names.count(name)} times')
    column_map = _column_map.load(map) if map is not None else None
    map = builtins.map  # the parameter's name hides it

    grouper = grouper if grouper is not None else shared_or_default()
    modes = {mode["Name"]: _ModeFields(mode) for mode in grouper.schema()["SpellEpisode"]["Modes"]}
    if column_map is not None:
        column_map.check(modes)
    layout = _Layout(names, column_map, method, spell_id, modes)
    kept = _kept(names, input_columns)
    spell_fields, episode_fields = _output_fields(modes)

    columns = [_column_texts(pandas, df.iloc[:, i]) for i in range(len(names))]
    labels = df.index.tolist()
    row_count = len(labels)
    spell_column = columns[layout.spell]
    group_column = columns[layout.group] if layout.group is not None else None

    # Why each row cannot be sent, or "". A NUL would reach the plug-in escaped and cut its text
    # short there; rare, so looked for a column at a time first.
    problems = [""] * row_count
    nul_columns = [i for i in layout.sent_columns if "\0" in "".join(columns[i])]
    date_checks = [(field, c) for field in layout.fields if field.date for c in field.columns]
    if date_checks:
        suspects: Any = range(row_count)
    else:  # only rows with an empty key cell or a NUL can have a problem: found a column at a time
        found = set()
        for column in [spell_column] + ([group_column] if group_column is not None else []):
            if not all(column):
                found.update(row for row, cell in enumerate(column) if not cell)
        for i in nul_columns:
            found.update(row for row, cell in enumerate(columns[i]) if "\0" in cell)
        suspects = sorted(found)
    for row in suspects:
        if not spell_column[row]:
            problems[row] = "the row has no " + layout.spell_name
        elif group_column is not None and not group_column[row]:
            problems[row] = "the row has no Group"
        else:
            for i in nul_columns:
                if "\0" in columns[i][row]:
                    problems[row] = (f'the cell in column {i + 1} ("{names[i]}") holds a NUL character, where the '
                                     "plug-in would cut its text short")
                    break
            for field, i in date_checks if not problems[row] else ():
                cell = columns[i][row]
                if cell and _column_map.to_compact(field.date, cell) is None:
                    problems[row] = (f'the cell in column {i + 1} ("{names[i]}") holds "{cell[:64]}", which is no '
                                     f"date of the form {field.date} that the column map gives for {field.name}")
                    break

    # Sorted, the rows are grouped in the order of spells (bad rows first, so that none falls
    # inside a spell) and put back in their places at the end.
    order: Optional[List[int]] = None
    if sort:
        def sort_key(row: int):
            if problems[row]:
                return (0, row)
            group = layout.method or group_column[row]  # type: ignore[index]
            episode = _order_key(columns[layout.id][row]) if layout.id is not None else (0, 0)
            return (1, group, spell_column[row], episode, row)
        order = sorted(range(row_count), key=sort_key)
        columns = [[column[i] for i in order] for column in columns]
        labels = [labels[i] for i in order]
        problems = [problems[i] for i in order]
        spell_column = columns[layout.spell]
        group_column = columns[layout.group] if layout.group is not None else None

    limits = {name: mode.max_episodes for name, mode in modes.items() if mode.max_episodes}
    default_limit = max(limits.values()) if limits else None

    # Spells: [first row, row count, method, problem]; a bad row is a spell of its own.
    def spells_row_by_row() -> List[List[Any]]:
        spells: List[List[Any]] = []
        run: Optional[Tuple[str, str]] = None
        run_rows = 0
        last: Optional[Tuple[str, str]] = None
        seen: Dict[Tuple[str, str], int] = {}
        for row in range(row_count):
            problem = problems[row]
            group = layout.method or ("" if problem else group_column[row])  # type: ignore[index]
            key = (group, spell_column[row])
            in_run = not problem and run == key
            if in_run:
                limit = limits.get(group, default_limit)
                if limit is None or run_rows < limit:
                    spells[-1][1] += 1
                    run_rows += 1
                    continue
                problem = f"spell exceeds {limit} " + ("episode" if limit == 1 else "episodes")
            if not problem:
                # A bad row ends the spell before it, but the rows after it are still that spell's.
                if order is None and key != last:
                    last = key
                    first = seen.setdefault(key, row)
                    if first != row:
                        raise ValueError(f'row {labels[row]}: the spell "{key[1]}" comes back after other spells (its '
                                         f"rows began on row {labels[first]}): a spell's rows must lie together; give "
                                         "sort=True to put the rows of each spell together")
                run, run_rows = key, 1
            elif not in_run:
                run = None
            spells.append([row, 1, group, problem])
        return spells

    def spells_at_once() -> Optional[List[List[Any]]]:
        """The spells of a frame without a bad row, from where its spell (and method) cells change;
        None when a spell comes back or is too long, which the row by row walk says."""
        keys: List[Any] = spell_column if group_column is None else list(zip(group_column, spell_column))
        starts = [0] + [row for row, (before, key) in enumerate(zip(keys, keys[1:]), 1) if key != before]
        if order is None and len(set(keys)) != len(starts):
            return None
        found = []
        for first, stop in zip(starts, starts[1:] + [row_count]):
            group = layout.method or group_column[first]  # type: ignore[index]
            limit = limits.get(group, default_limit)
            if limit is not None and stop - first > limit:
                return None
            found.append([first, stop - first, group, ""])
        return found

    spells = (spells_at_once() if row_count and not any(problems) else None) or spells_row_by_row()

    # Requests are written as the text json.dumps(request, ensure_ascii=False, separators=(",", ":"))
    # makes of their dicts, a column at a time over a batch of rows: a large frame spent most of
    # its time here when they were made a cell at a time.
    keys = [_quoted(field.name) + ":" for field in layout.fields]

    def episode_texts(start: int, stop: int, group: str) -> List[str]:
        """The episode objects of rows start to stop, all of the method group."""
        members = []
        for f, is_list in layout.plan(group):
            field, key = layout.fields[f], keys[f]
            if field.wide:
                # One list from the field's columns; empty ones hold no code.
                def wide(cells, key=key):
                    codes = [code for cell in cells if cell for code in cell.split(_LIST_SEPARATOR)]
                    return key + "[" + ",".join(map(_quoted, codes)) + "]" if codes else ""
                members.append([wide(cells) for cells in zip(*(columns[c][start:stop] for c in field.columns))])
                continue
            cells = columns[field.columns[0]][start:stop]
            if field.date:
                cells = [(_column_map.to_compact(field.date, cell) or cell) if cell else "" for cell in cells]
            if is_list:
                # The separator is never escaped, so the quoted cell split at it is its quoted codes.
                members.append([key + "[" + quoted.replace(_LIST_SEPARATOR, '","') + "]" if cell else ""
                                for cell, quoted in zip(cells, map(_quoted, cells))])
            else:  # a table cannot tell an empty value from a missing one: neither is sent
                members.append([key + quoted if cell else "" for cell, quoted in zip(cells, map(_quoted, cells))])
        if not members:
            return ["{}"] * (stop - start)
        return ["{" + ",".join(filter(None, row)) + "}" for row in zip(*members)]

    def requests():
        for b in range(0, len(spells), _REQUEST_BATCH):
            batch = spells[b:b + _REQUEST_BATCH]
            groups = {group for _, _, group, problem in batch if not problem}
            start = batch[0][0]
            texts = episode_texts(start, batch[-1][0] + batch[-1][1], groups.pop()) if len(groups) == 1 else None
            for first, count, group, problem in batch:
                if problem:
                    continue
                episodes = (texts[first - start:first - start + count] if texts is not None
                            else episode_texts(first, first + count, group))
                yield (f'{{"Group":{_quoted(group)},"Spell":{{"Id":{_quoted(spell_column[first])},'
                       f'"Episodes":[{",".join(episodes)}]}}}}')

    id_column = columns[layout.id] if layout.id is not None else None
    serial = threads == 1 or (threads is None and _available_cores() == 1)
    replies = iter(_replies_in_batches(grouper, requests()) if serial else grouper.group_many(requests(), threads=threads))

    # The result is made a column at a time: what a spell's rows repeat once per spell, the rest
    # once per row. A bad row's spell has the reply {} and its episode {}, which give its cells.
    counts = [count for _, count, _, _ in spells]
    spell_replies: List[Any] = []
    row_episodes: List[Any] = []
    errors = [""] * row_count
    for first, count, group, problem in spells:
        if problem:
            spell_replies.append({})
            row_episodes.append({})
            errors[first] = f"Input: {problem} (row {labels[first]})"
            continue
        reply = next(replies)
        spell_replies.append(reply)
        episodes = reply.get("Episodes")
        if not (type(episodes) is list and len(episodes) == count and all(type(e) is dict for e in episodes)):
            episodes = episodes if isinstance(episodes, list) else []
            episodes = [episodes[offset] if offset < len(episodes) and isinstance(episodes[offset], dict) else {}
                        for offset in range(count)]
        row_episodes += episodes
        spell_errors: List[str] = []
        _append_errors(spell_errors, reply)
        if not reply or spell_errors or any("Errors" in episode for episode in episodes):
            for row, episode in enumerate(episodes, first):
                texts = [f"PLUGIN: no reply could be read for this spell (row {labels[row]})"] if not reply else []
                texts += spell_errors
                _append_errors(texts, episode)
                errors[row] = _ERROR_SEPARATOR.join(texts)

    # One block of every output cell, a row per column, laid out as the DataFrame keeps it.
    spell_cells = _cells(spell_replies, spell_fields)
    episode_cells = _cells(row_episodes, episode_fields)
    block = numpy.empty((len(kept) + 6 + len(spell_cells) + len(episode_cells), row_count), dtype=object)
    for k, i in enumerate(kept):
        block[k] = columns[i]
    k = len(kept)
    block[k] = spell_column
    block[k + 1] = id_column if id_column is not None else _cells(row_episodes, ["Id"])[0]
    per_spell = numpy.empty((2 + len(spell_cells), len(spells)), dtype=object)
    per_spell[0] = [group for _, _, group, _ in spells]
    per_spell[1] = ["true" if reply.get("Success") is True else "false" for reply in spell_replies]
    for j, texts in enumerate(spell_cells, 2):
        per_spell[j] = texts
    block[k + 2:k + 4 + len(spell_cells)] = numpy.repeat(per_spell, counts, axis=1)
    k += 4 + len(spell_cells)
    block[k] = ["true" if episode.get("Success") is True else "false" for episode in row_episodes]
    for j, texts in enumerate(episode_cells, k + 1):
        block[j] = texts
    block[-1] = errors
    if order is not None:  # each row back in its input row's place
        places = numpy.empty(row_count, dtype=numpy.intp)
        places[order] = numpy.arange(row_count)
        block = block[:, places]
    own = [layout.spell_name, "Id", "Group", "SpellSuccess"] + [f"Spell.{f}" for f in spell_fields]
    own += ["Success"] + episode_fields + ["Errors"]
    header = [f"Input.{names[i]}" if names[i] in own else names[i] for i in kept] + own
    return pandas.DataFrame(block.T, columns=header, index=df.index, dtype=object)

