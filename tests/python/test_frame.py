"""group_frame against the command's CSV output, its bad rows, and its errors."""

import io
import os
import subprocess

import pandas as pd
import pytest

from conftest import COMMAND, SOURCE_DIR, run_python
from quorvel.frame import group_frame

EPISODES = os.path.join(SOURCE_DIR, "examples", "apc_episodes.csv")
GOLDEN = os.path.join(SOURCE_DIR, "tests", "golden", "apc_episodes.out.csv")


def as_text(path_or_text):
    source = io.StringIO(path_or_text) if "\n" in path_or_text else path_or_text
    return pd.read_csv(source, dtype=str, keep_default_na=False)


def test_the_frame_of_the_example_episodes_is_the_commands_csv_output(grouper):
    expected = as_text(GOLDEN)
    pd.testing.assert_frame_equal(group_frame(as_text(EPISODES), grouper=grouper), expected)
    # pandas' own reading: numbers, and floats with gaps where a column has empty cells.
    pd.testing.assert_frame_equal(group_frame(pd.read_csv(EPISODES), grouper=grouper, threads=2), expected)


def test_one_method_for_every_row_gives_the_command_with_group(grouper, tmp_path):
    frame = as_text(EPISODES).drop(columns=["Group"])
    path = tmp_path / "episodes.csv"
    frame.to_csv(path, index=False)
    command = subprocess.run([COMMAND, "group", "--quiet", "--group", "APC", str(path)], check=True,
                             capture_output=True, text=True, env={k: v for k, v in os.environ.items()
                                                                  if k != "QUORVEL_REFDATA_KEY"})
    frame.index = [10, 11, 12, 13, 14]  # the result keeps the frame's index
    result = group_frame(frame, method="APC", grouper=grouper)
    assert list(result.index) == [10, 11, 12, 13, 14]
    pd.testing.assert_frame_equal(result.reset_index(drop=True), as_text(command.stdout))


def test_a_row_without_a_spell_or_method_is_reported_and_ends_the_spell(grouper):
    frame = as_text(EPISODES)
    frame.loc[3, "SpellId"] = ""
    frame.loc[1, "Group"] = ""
    result = group_frame(frame, grouper=grouper)
    assert list(result["SpellId"]) == ["CSV-MED-01", "CSV-SURG-01", "CSV-CARD-01", "", "CSV-CARD-01"]
    assert result.loc[1, "Errors"] == "Input: the row has no Group (row 1)"
    assert result.loc[3, "Errors"] == "Input: the row has no SpellId (row 3)"
    assert list(result.loc[[1, 3], "Success"]) == ["false", "false"]
    # Rows 2 and 4 are now spells of one episode each.
    assert list(result.loc[[2, 4], "Spell.EpiCount"]) == ["1", "1"]


def test_a_cell_with_a_nul_is_a_bad_row_as_in_the_command(grouper, tmp_path):
    frame = as_text(EPISODES)
    frame.loc[2, "Age"] = "67\0"  # sent as "67\u0000", it would group as 67
    path = tmp_path / "episodes.csv"
    frame.to_csv(path, index=False)
    command = subprocess.run([COMMAND, "group", "--quiet", str(path)], check=True, capture_output=True,
                             env={k: v for k, v in os.environ.items() if k != "QUORVEL_REFDATA_KEY"})
    said = as_text(command.stdout.decode("utf-8", "surrogateescape"))
    result = group_frame(frame, grouper=grouper)
    message = 'Input: the cell in column 5 ("Age") holds a NUL character, where the plug-in would cut its text short'
    assert result.loc[2, "Errors"] == message + " (row 2)"
    assert said.loc[2, "Errors"] == message + f" ({path} line 4)"
    # The kept Age cell holds the NUL, which pandas' CSV reader does not read back.
    pd.testing.assert_frame_equal(result.drop(columns=["Errors", "Age"]), said.drop(columns=["Errors", "Age"]))


def test_a_frame_without_the_columns_a_spell_needs_is_refused(grouper):
    frame = as_text(EPISODES)
    with pytest.raises(ValueError, match="no 'Spell' column"):
        group_frame(frame, spell_id="Spell", grouper=grouper)
    with pytest.raises(ValueError, match='no "Group" column; name the grouping method with method='):
        group_frame(frame.drop(columns=["Group"]), grouper=grouper)
    with pytest.raises(TypeError, match="takes a pandas DataFrame"):
        group_frame([{"SpellId": "S1"}], grouper=grouper)


def test_without_pandas_the_frame_says_what_it_needs():
    result = run_python("""
        import sys
        sys.modules["pandas"] = None  # as if it were not installed
        import quorvel.frame
        try:
            quorvel.frame.group_frame(None)
        except ImportError as error:
            print(error)
        """)
    assert result.stdout.strip() == ("quorvel.frame needs pandas, which is not installed "
                                     "(pip install pandas, or apt-get install python3-pandas)"), result.stderr


def test_list_cells_with_characters_json_escapes_give_the_commands_cells(grouper, tmp_path):
    # A list cell's codes are quoted as one text and split at the separator afterwards: codes with a
    # quote, a backslash, a control character, an empty code or a letter beyond ASCII must still
    # reach the plug-in as the command sends them.
    frame = as_text(EPISODES).drop(columns=["Group"])
    cells = ['M16"1;Z943', "W37\\1;;Z943", "I10X;\tK401", "É119;", ";"]
    frame["Diagnosis"] = cells
    frame["Procedure"] = list(reversed(cells))
    path = tmp_path / "episodes.csv"
    frame.to_csv(path, index=False)
    command = subprocess.run([COMMAND, "group", "--quiet", "--group", "APC", str(path)], check=True,
                             capture_output=True, text=True, env={k: v for k, v in os.environ.items()
                                                                  if k != "QUORVEL_REFDATA_KEY"})
    expected = as_text(command.stdout)
    assert any('M16"1' in errors for errors in expected["Errors"])  # the odd codes did reach the plug-in
    pd.testing.assert_frame_equal(group_frame(frame, method="APC", grouper=grouper), expected)
