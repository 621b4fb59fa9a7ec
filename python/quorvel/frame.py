"""Grouping a pandas DataFrame of one row per episode, as `quorvel group` groups a CSV file.

Rows next to each other with the same spell identifier (and grouping method) make one spell. The
result has one row per input row, with the index of the input and the columns of the command's
CSV output: the spell identifier, "Id", "Group", "SpellSuccess", the spell's output fields as
"Spell.<name>", "Success", the episode's output fields and "Errors". Every cell is a text.

pandas is needed for this module only: ``pip install pandas`` or Debian's python3-pandas.
"""

import math
from json.encoder import encode_basestring as _quoted
from typing import Any, Dict, List, Optional, Tuple

from .grouper import Grouper, shared_or_default

_LIST_SEPARATOR = ";"
_ERROR_SEPARATOR = " | "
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


def _reply_texts(part: Dict[str, Any], fields: List[str]) -> List[str]:
    # Most values are texts or absent: those two without a call.
    return [value if type(value) is str else "" if value is None else _reply_text(value)
            for value in map(part.get, fields)]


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

        self.input_lists = {field.get("Name") for field in mode.get("InputEpisodeFields", [])
                            if isinstance(field, dict) and field.get("Type") == "stringarray"}
        self.spell_outputs = outputs("OutputSpellFields")
        self.episode_outputs = outputs("OutputEpisodeFields")


def _output_fields(modes: Dict[str, _ModeFields]) -> Tuple[List[str], List[str]]:
    # Every method's outputs, whether one method is named or each row names its own, as the command
    # writes them: the same columns for every frame on one plug-in.
    spell: List[str] = []
    episode: List[str] = []
    for fields in modes.values():
        spell += [field for field in fields.spell_outputs if field not in spell]
        episode += [field for field in fields.episode_outputs if field not in episode]
    return spell, episode


def group_frame(df: Any, method: Optional[str] = None, spell_id: str = "SpellId",
                grouper: Optional[Grouper] = None, threads: Optional[int] = None) -> Any:
    """Groups a DataFrame of one row per episode; returns a DataFrame of one row per input row.

    method: the grouping method of every row (APC, NAC, EM, ACC, PCC, NCC, NRD); None reads it
        from each row's "Group" column. A "Group" column is never sent as an episode field.
    spell_id: the column that identifies the spell; it becomes the spell's "Id".
    grouper: the Grouper to use; None shares the plug-in this process has prepared, or makes a
        Grouper on the demo data when it has none. threads: as in Grouper.group_many.

    Every other column is an episode field. Fields that the schema types as lists hold their
    codes in one cell separated by ";", and an empty or missing cell sends nothing. Read CSV files
    with dtype=str and keep_default_na=False so that codes such as "0123" keep their zeros.
    A row without a spell identifier or method, or with a NUL in a cell that is sent, gets a row
    whose "Errors" says so, and ends the spell before it. Raises ValueError when the frame lacks the spell or method column.
    """
    pandas = _pandas()
    if not isinstance(df, pandas.DataFrame):
        raise TypeError(f"group_frame takes a pandas DataFrame, not {type(df).__name__}")
    names = [str(name) for name in df.columns]
    if spell_id not in names:
        raise ValueError(f"the frame has no {spell_id!r} column to make spells from")
    spell_column = names.index(spell_id)
    group_column = names.index(_GROUP_COLUMN) if _GROUP_COLUMN in names else None
    if method is None and group_column is None:
        raise ValueError('the frame has no "Group" column; name the grouping method with method=')
    id_column = names.index(_ID_COLUMN) if _ID_COLUMN in names else None
    sent = [i for i, name in enumerate(names) if i != spell_column and name != _GROUP_COLUMN]

    grouper = grouper if grouper is not None else shared_or_default()
    modes = {mode["Name"]: _ModeFields(mode) for mode in grouper.schema()["SpellEpisode"]["Modes"]}
    spell_fields, episode_fields = _output_fields(modes)

    columns = [_column_texts(pandas, df.iloc[:, i]) for i in range(len(names))]
    labels = df.index.tolist()
    row_count = len(labels)

    # A NUL would reach the plug-in escaped and cut its text short there; rare, so looked for a
    # column at a time first.
    nul_columns = [i for i in sent if "\0" in "".join(columns[i])]

    # Spells: (first row, row count, method, problem); a bad row is a spell of its own.
    spells: List[Tuple[int, int, str, str]] = []
    for row in range(row_count):
        spell = columns[spell_column][row]
        group = method if method is not None else columns[group_column][row]  # type: ignore[index]
        problem = ""
        if not spell:
            problem = "the row has no " + spell_id
        elif not group:
            problem = "the row has no Group"
        else:
            for i in nul_columns:
                if "\0" in columns[i][row]:
                    problem = (f'the cell in column {i + 1} ("{names[i]}") holds a NUL character, where the plug-in '
                               "would cut its text short")
                    break
        if problem:
            spells.append((row, 1, method or "", problem))
            continue
        if spells:
            first, count, open_group, open_problem = spells[-1]
            if not open_problem and open_group == group and columns[spell_column][first] == spell:
                spells[-1] = (first, count + 1, group, "")
                continue
        spells.append((row, 1, group, ""))

    # Requests are written as the text json.dumps(request, ensure_ascii=False, separators=(",", ":"))
    # makes of their dicts, a column at a time over a batch of rows: a large frame spent most of
    # its time here when they were made a cell at a time.
    keys = {i: _quoted(names[i]) + ":" for i in sent}
    lists_of = {name: fields.input_lists for name, fields in modes.items()}

    def episode_texts(start: int, stop: int, group: str) -> List[str]:
        """The episode objects of rows start to stop, all of the method group."""
        lists = lists_of.get(group, ())
        members = []
        for i in sent:
            key, cells = keys[i], columns[i][start:stop]
            if names[i] in lists:
                members.append([key + "[" + ",".join(map(_quoted, cell.split(_LIST_SEPARATOR))) + "]" if cell else ""
                                for cell in cells])
            else:  # a table cannot tell an empty value from a missing one: neither is sent
                members.append([key + quoted if cell else "" for cell, quoted in zip(cells, map(_quoted, cells))])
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
                yield (f'{{"Group":{_quoted(group)},"Spell":{{"Id":{_quoted(columns[spell_column][first])},'
                       f'"Episodes":[{",".join(episodes)}]}}}}')

    replies = iter(grouper.group_many(requests(), threads=threads))
    rows: List[List[str]] = []
    for first, count, group, problem in spells:
        if problem:
            cells = [columns[spell_column][first], columns[id_column][first] if id_column is not None else "",
                     group, "false"]
            cells += [""] * len(spell_fields) + ["false"] + [""] * len(episode_fields)
            cells.append(f"Input: {problem} (row {labels[first]})")
            rows.append(cells)
            continue
        reply = next(replies)
        episodes = reply.get("Episodes") if isinstance(reply.get("Episodes"), list) else []
        # What every row of the spell repeats, made once.
        spell_cells = [group, "true" if reply.get("Success") is True else "false", *_reply_texts(reply, spell_fields)]
        spell_errors: List[str] = []
        _append_errors(spell_errors, reply)
        for offset in range(count):
            row = first + offset
            episode = episodes[offset] if offset < len(episodes) and isinstance(episodes[offset], dict) else {}
            episode_id = columns[id_column][row] if id_column is not None else _reply_text(episode.get("Id"))
            errors = [f"PLUGIN: no reply could be read for this spell (row {labels[row]})"] if not reply else []
            errors += spell_errors
            _append_errors(errors, episode)
            rows.append([columns[spell_column][row], episode_id, *spell_cells,
                         "true" if episode.get("Success") is True else "false", *_reply_texts(episode, episode_fields),
                         _ERROR_SEPARATOR.join(errors)])
    header = [spell_id, "Id", "Group", "SpellSuccess"] + [f"Spell.{f}" for f in spell_fields]
    header += ["Success"] + episode_fields + ["Errors"]
    return pandas.DataFrame(rows, columns=header, index=df.index, dtype=object)
