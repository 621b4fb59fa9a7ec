"""Column maps: which columns of an extract hold which of the plug-in's fields, read by the rules
`quorvel group --map` reads them by (the same TOML file, or the same shape as a dict):

    group = "APC"                 # the method of every row (else a Group column or method=)
    [fields]                      # field = the extract's column
    SpellId = "PROVSPNO"
    Diagnosis = "DIAG_*"          # a list field from wide columns, in the order of their numbers
    Procedure = ["OPER_01", "OPER_02"]
    [dates]                       # fields whose dates are written in another form
    CCDate = "DD/MM/YYYY"

Messages are the command's, without the line of the map it names.
"""

import os
import re
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

FORMS = ("YYYY-MM-DD", "YYYYMMDD", "DD/MM/YYYY", "DD-MM-YYYY", "DD.MM.YYYY")
FORMS_TEXT = "YYYY-MM-DD, YYYYMMDD, DD/MM/YYYY, DD-MM-YYYY or DD.MM.YYYY"
_SPELL_ID = "SpellId"
_GROUP = "Group"
_DAYS = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


class Source:
    """Where a field's values come from: one column, the columns a pattern matches, or a list."""

    def __init__(self, columns: List[str], pattern: str = "", wide: bool = False) -> None:
        self.columns = columns
        self.pattern = pattern
        self.wide = wide


class ColumnMap:
    def __init__(self, name: str) -> None:
        self.name = name
        self.group = ""
        self.fields: List[Tuple[str, Source]] = []
        self.dates: Dict[str, str] = {}

    def find(self, field: str) -> Optional[Source]:
        for name, source in self.fields:
            if name == field:
                return source
        return None

    def fail(self, message: str) -> None:
        raise ValueError(f"{self.name}: {message}")

    def check(self, modes: Mapping[str, Any]) -> None:
        """Raises ValueError when the map does not fit the plug-in's schema (modes: name to an
        object with input_fields and input_lists)."""
        inputs = set().union(*(mode.input_fields for mode in modes.values())) if modes else set()
        lists = set().union(*(mode.input_lists for mode in modes.values())) if modes else set()

        def hint(name: str) -> str:
            for field in sorted(inputs):
                if field.lower() == name.lower():
                    return f' (did you mean "{field}"?)'
            return ""

        if self.group and self.group not in modes:
            self.fail(f'group "{self.group}" is not a grouping method of this plug-in (it has {", ".join(modes)})')
        for name, source in self.fields:
            own = name in (_SPELL_ID, _GROUP)
            if not own and name not in inputs:
                self.fail(f"[fields] {name} is no input field of any grouping method{hint(name)}")
            if source.wide and (own or name not in lists):
                self.fail(f"[fields] {name} holds one text, not a list: map it to one column, not a pattern or a "
                          "list of columns")
        for name in self.dates:
            if name not in inputs:
                self.fail(f"[dates] {name} is no input field of any grouping method{hint(name)}")
            if name in lists:
                self.fail(f"[dates] {name} is a list of codes, not a date")


def load(given: Any) -> ColumnMap:
    """The column map given as a dict, or as the path of its TOML file (or one already read)."""
    if isinstance(given, ColumnMap):
        return given
    if isinstance(given, Mapping):
        return parse(given, "the column map")
    if not isinstance(given, (str, bytes, os.PathLike)):
        raise TypeError(f"map is a dict or the path of a TOML file, not {type(given).__name__}")
    import tomllib
    path = os.fsdecode(given)
    try:
        with open(path, "rb") as file:
            document = tomllib.load(file)
    except OSError as error:
        raise ValueError(f"cannot read the column map {path}: {error.strerror}") from error
    except tomllib.TOMLDecodeError as error:
        raise ValueError(f"{path}: not TOML: {error}") from error
    return parse(document, path)


def parse(document: Mapping[str, Any], name: str) -> ColumnMap:
    result = ColumnMap(name)
    for part, value in document.items():
        if part == "group":
            if not isinstance(value, str) or not value:
                result.fail('group must be a text naming the grouping method of every row, such as "APC"')
            result.group = value
        elif part == "fields":
            if not isinstance(value, Mapping):
                result.fail('fields must be a table: a line [fields], then lines field = "COLUMN"')
            for field, given in value.items():
                if isinstance(given, (list, tuple)):
                    usable = bool(given) and all(isinstance(column, str) and column for column in given)
                    source = Source(list(given), wide=True)
                elif isinstance(given, str) and given:
                    usable = True
                    source = Source([], given, True) if "*" in given else Source([given])
                else:
                    usable = False
                if not usable:
                    result.fail(f'[fields] {field} must name a column ("STARTAGE"), a pattern of columns ("DIAG_*") or '
                                'a list of columns (["OPER_01", "OPER_02"])')
                result.fields.append((str(field), source))
        elif part == "dates":
            if not isinstance(value, Mapping):
                result.fail('dates must be a table: a line [dates], then lines field = "DD/MM/YYYY"')
            for field, form in value.items():
                if not isinstance(form, str):
                    result.fail(f"[dates] {field}: a date form must be a text: give {FORMS_TEXT}")
                if form not in FORMS:
                    result.fail(f'[dates] {field}: "{form}" is no date form: give {FORMS_TEXT}')
                result.dates[str(field)] = form
        else:
            result.fail(f'"{part}" is no part of a column map, which holds group, [fields] and [dates]')
    if result.group and result.find(_GROUP) is not None:
        result.fail("[fields] Group names a column of methods, and group the method of every row: keep one of them")
    return result


def matches(pattern: str, name: str) -> bool:
    """Whether name matches pattern, where '*' stands for any text."""
    return re.fullmatch(".*".join(map(re.escape, pattern.split("*"))), name, re.DOTALL) is not None


def _number_in(pattern: str, name: str) -> float:
    found = re.search(r"[0-9]+", name[pattern.find("*"):])
    return int(found.group()) if found else float("inf")


def resolve(source: Source, header: Sequence[str], where: str) -> List[int]:
    """The columns of header that source names, in their order (a pattern's in the order of the
    numbers in their names); raises ValueError saying what is missing (where: "the frame")."""
    if not source.pattern:
        found = []
        for column in source.columns:
            if column not in header:
                near = [name for name in header if name.lower() == column.lower()]
                raise ValueError(f'{where} has no column "{column}"' + (f' (it has "{near[0]}")' if near else ""))
            found.append(list(header).index(column))
        return found
    found = [i for i, name in enumerate(header) if matches(source.pattern, name)]
    if not found:
        raise ValueError(f'no column of {where} matches "{source.pattern}"')
    return sorted(found, key=lambda i: _number_in(source.pattern, header[i]))


def to_compact(form: str, text: str) -> Optional[str]:
    """text, a date of form, as YYYYMMDD; None when it is not of the form or names no calendar day."""
    separator = form[4] if form.startswith("YYYY") and len(form) == 10 else form[2] if len(form) == 10 else ""
    if len(text) != len(form):
        return None
    if form.startswith("YYYY"):
        year, month, day = text[0:4], text[5:7] if separator else text[4:6], text[8:10] if separator else text[6:8]
        if separator and (text[4] != separator or text[7] != separator):
            return None
    else:
        day, month, year = text[0:2], text[3:5], text[6:10]
        if text[2] != separator or text[5] != separator:
            return None
    if not all(part.isascii() and part.isdigit() for part in (year, month, day)):
        return None
    y, m, d = int(year), int(month), int(day)
    leap = (y % 4 == 0 and y % 100 != 0) or y % 400 == 0
    if not 1 <= m <= 12 or not 1 <= d <= _DAYS[m - 1] + (1 if m == 2 and leap else 0):
        return None
    return year + month + day
