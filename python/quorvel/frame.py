"""Grouping a pandas DataFrame of one row per episode, as `quorvel group` groups a CSV file.

Rows next to each other with the same spell identifier (and grouping method) make one spell. The
result has one row per input row, with the index of the input and the columns of the command's
CSV output: the spell identifier, "Id", "Group", "SpellSuccess", the spell's output fields as
"Spell.<name>", "Success", the episode's output fields and "Errors". Every cell is a text.

pandas is needed for this module only: ``pip install pandas`` or Debian's python3-pandas.
"""

import math
from typing import Any, Dict, List, Optional, Tuple

from .grouper import Grouper, shared_or_default

_LIST_SEPARATOR = ";"
_ERROR_SEPARATOR = " | "
_GROUP_COLUMN = "Group"
_ID_COLUMN = "Id"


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


def _reply_text(value: Any) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return _LIST_SEPARATOR.join(item for item in value if isinstance(item, str))
    return ""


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

    columns = [[value if type(value) is str else _cell_text(value) for value in df.iloc[:, i].tolist()]
               for i in range(len(names))]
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

    def requests():
        for first, count, group, problem in spells:
            if problem:
                continue
            lists = modes[group].input_lists if group in modes else ()
            episodes = []
            for row in range(first, first + count):
                episode: Dict[str, Any] = {}
                for i in sent:
                    cell = columns[i][row]
                    if cell:  # a table cannot tell an empty value from a missing one
                        episode[names[i]] = cell.split(_LIST_SEPARATOR) if names[i] in lists else cell
                episodes.append(episode)
            yield {"Group": group, "Spell": {"Id": columns[spell_column][first], "Episodes": episodes}}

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
        spell_valid = "true" if reply.get("Success") is True else "false"
        spell_cells = [_reply_text(reply.get(field)) for field in spell_fields]
        for offset in range(count):
            row = first + offset
            episode = episodes[offset] if offset < len(episodes) and isinstance(episodes[offset], dict) else {}
            episode_id = columns[id_column][row] if id_column is not None else _reply_text(episode.get("Id"))
            errors: List[str] = []
            if not reply:
                errors.append(f"PLUGIN: no reply could be read for this spell (row {labels[row]})")
            _append_errors(errors, reply)
            _append_errors(errors, episode)
            rows.append([columns[spell_column][row], episode_id, group, spell_valid] + spell_cells
                        + ["true" if episode.get("Success") is True else "false"]
                        + [_reply_text(episode.get(field)) for field in episode_fields]
                        + [_ERROR_SEPARATOR.join(errors)])
    header = [spell_id, "Id", "Group", "SpellSuccess"] + [f"Spell.{f}" for f in spell_fields]
    header += ["Success"] + episode_fields + ["Errors"]
    return pandas.DataFrame(rows, columns=header, index=df.index, dtype=object)
