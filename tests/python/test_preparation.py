"""Loading and preparing the plug-in, each case in a fresh interpreter: the reasons a folder does
not load, the one instance a process holds, where the library and the demo data are found, the
key, and the installed package."""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD_DIR, DEMO, LIBRARY, PACKAGE_DIR, SOURCE_DIR, encipher, run_python

with open(os.path.join(SOURCE_DIR, "examples", "apc.jsonl")) as _examples:
    REQUEST = _examples.readline().strip()  # a spell that groups


def prepare_error(folder, key=None):
    """The QuorvelError text of Grouper(folder), or a failure when it did not raise."""
    result = run_python(f"""
        from quorvel import Grouper, QuorvelError
        try:
            Grouper({folder!r}, key={key!r}, library={LIBRARY!r})
        except QuorvelError as error:
            print(error)
        else:
            print("prepared")
        """)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


def test_the_package_names_the_reference_files_as_the_library_does():
    from quorvel import _reference_files
    with open(os.path.join(SOURCE_DIR, "src", "refdata", "reference_files.h")) as f:
        header = f.read()
    plain = re.search(r"kPlainNames = \{(.*?)\};", header, re.S).group(1)
    assert tuple(re.findall(r'"([^"]+)"', plain)) == _reference_files.PLAIN_NAMES
    assert _reference_files.NAMES == tuple(name + ".enc" for name in _reference_files.PLAIN_NAMES)


def test_a_folder_that_does_not_load_raises_with_the_reason(tmp_path):
    bad_integer = encipher(tmp_path, {"Lists.csv": "Rank,A,x1\n"}, name="bad-integer")
    missing = encipher(tmp_path, {}, name="missing")
    os.remove(os.path.join(missing, "Code.csv.enc"))
    os.remove(os.path.join(missing, "Lists.csv.enc"))
    a_folder = encipher(tmp_path, {}, name="a-folder")
    os.remove(os.path.join(a_folder, "Lists.csv.enc"))
    os.mkdir(os.path.join(a_folder, "Lists.csv.enc"))
    unreadable = encipher(tmp_path, {}, name="unreadable")  # opens, but reading it is an I/O error
    os.remove(os.path.join(unreadable, "RuleDefs.csv.enc"))
    os.symlink("/proc/self/mem", os.path.join(unreadable, "RuleDefs.csv.enc"))
    with open(os.path.join(SOURCE_DIR, "refdata", "demo", "Lists.csv")) as lists:
        without_ncc = "".join(line for line in lists if not line.startswith("NCCHier,"))
    no_ncc = encipher(tmp_path, {"Lists.csv": without_ncc}, name="no-ncc")
    nowhere = str(tmp_path / "nowhere")
    cases = [
        (nowhere, None, f"reference data not prepared: {nowhere} is not a folder"),
        (missing, None, f"reference data not prepared from {missing}: {missing}/ lacks Lists.csv.enc, Code.csv.enc"),
        (a_folder, None, f"reference data not prepared from {a_folder}: {a_folder}/Lists.csv.enc is a folder, not a file"),
        (unreadable, None, f"reference data not prepared from {unreadable}: "
                           f"{unreadable}/RuleDefs.csv.enc could not be read: Input/output error"),
        (DEMO, "not-the-demo-key", f"reference data not prepared from {DEMO}: no row of the reference files reads "
                                   "under the key (they decipher to noise): is the key right?"),
        (bad_integer, None, f"reference data not prepared from {bad_integer}: ImportLists - bad integer 'x1'"),
        (no_ncc, None, f"reference data not prepared from {no_ncc}: "
                       'NCC cannot be prepared: Lists.csv.enc has no list "NCCHier"'),
    ]
    for folder, key, message in cases:
        assert prepare_error(folder, key) == message


def test_the_key_comes_from_the_argument_or_the_variable_and_is_never_shown(tmp_path):
    key = "Secret-Key-4711"
    folder = encipher(tmp_path, {}, key=key)
    assert prepare_error(folder, key=key) == "prepared"
    message = prepare_error(folder)  # the default key cannot read it
    assert message.startswith(f"reference data not prepared from {folder}: ") and "key" in message
    result = run_python(f"""
        from quorvel import Grouper
        print(Grouper({folder!r}, library={LIBRARY!r}).group({REQUEST!r})["Success"])
        """, env={"QUORVEL_REFDATA_KEY": key})
    assert result.stdout.strip() == "True", result.stderr
    result = run_python(f"""
        from quorvel import Grouper
        grouper = Grouper({folder!r}, key={key!r}, library={LIBRARY!r})
        try:
            Grouper({folder!r}, key="Other-Secret-99", library={LIBRARY!r})
        except Exception as error:
            print(repr(grouper), error)
        """)
    assert "another key" in result.stdout, result.stderr
    assert key not in result.stdout + result.stderr and "Other-Secret-99" not in result.stdout + result.stderr


def test_a_process_holds_one_prepared_plug_in(tmp_path):
    other = encipher(tmp_path, {})
    copy = tmp_path / "libquorvel.so"
    shutil.copy(LIBRARY, copy)
    result = run_python(f"""
        from quorvel import Grouper, QuorvelError
        first = Grouper({DEMO!r}, library={LIBRARY!r})
        second = Grouper({DEMO + "/"!r}, library={LIBRARY!r})
        print(first._plugin is second._plugin, second.group({REQUEST!r})["Success"])
        for args in [({other!r},), ({DEMO!r}, "another key")]:
            try:
                Grouper(*args, library={LIBRARY!r})
            except QuorvelError as error:
                print(error)
        try:
            Grouper({DEMO!r}, library={str(copy)!r})
        except QuorvelError as error:
            print(error)
        """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "True True"
    assert lines[1] == (f"the plug-in in this process is prepared with the reference data in {DEMO}; a Grouper "
                        f"with the reference data in {other} needs a process of its own (one plug-in instance per process)")
    assert "with another key needs a process of its own" in lines[2]
    assert lines[3] == (f"this process has loaded the plug-in {LIBRARY}; it cannot load {copy} as well "
                        "(one plug-in instance per process: use another process)")


def test_without_arguments_the_build_tree_and_its_demo_data_are_found():
    if os.path.realpath(BUILD_DIR) != os.path.realpath(os.path.join(SOURCE_DIR, "build")):
        pytest.skip("the build tree is not the repository's build/")
    result = run_python(f"""
        import warnings
        from quorvel import Grouper, QuorvelWarning
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            grouper = Grouper()
        print(grouper.library)
        print(grouper.refdata)
        print([str(w.message) for w in caught if issubclass(w.category, QuorvelWarning)])
        print(grouper.group({REQUEST!r})["Success"])
        """)
    assert result.returncode == 0, result.stderr
    library, refdata, warned, success = result.stdout.splitlines()
    assert library == os.path.realpath(LIBRARY) and refdata == os.path.realpath(DEMO)
    assert "grouping with the demo reference data in" in warned and "not clinical data" in warned
    assert success == "True"


def test_a_library_that_is_not_there_is_named(tmp_path):
    missing = str(tmp_path / "libquorvel.so")
    result = run_python("""
        from quorvel import Grouper, QuorvelError
        try:
            Grouper()
        except QuorvelError as error:
            print(error)
        """, env={"QUORVEL_LIBRARY": missing})
    assert result.stdout.strip() == f"the plug-in {missing} (from QUORVEL_LIBRARY) is not a file", result.stderr
    (tmp_path / "not-a-library.so").write_text("text")
    result = run_python(f"""
        from quorvel import Grouper, QuorvelError
        try:
            Grouper({DEMO!r}, library={str(tmp_path / "not-a-library.so")!r})
        except QuorvelError as error:
            print(error)
        """)
    assert result.stdout.startswith(f"cannot load the plug-in {tmp_path / 'not-a-library.so'}: "), result.stderr


def test_the_installed_package_finds_the_installed_plug_in_and_demo_data(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)], check=True, capture_output=True)
    packages = glob_one(prefix, "lib*/python3*/site-packages")
    assert os.path.isfile(os.path.join(packages, "quorvel", "py.typed"))
    result = run_python(f"""
        import warnings
        warnings.simplefilter("ignore")
        import quorvel
        grouper = quorvel.Grouper()
        print(quorvel.__file__)
        print(grouper.library)
        print(grouper.refdata)
        print(grouper.group({REQUEST!r})["Success"])
        """, path=packages, cwd=str(tmp_path))
    assert result.returncode == 0, result.stderr
    package, library, refdata, success = result.stdout.splitlines()
    assert package.startswith(str(prefix)) and library == str(prefix / "lib" / "libquorvel.so")
    assert refdata == str(prefix / "share" / "quorvel" / "refdata" / "demo") and success == "True"


def test_pip_installs_the_package_offline(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    target = tmp_path / "target"
    result = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index",
                             "--target", str(target), str(source)], capture_output=True, text=True, timeout=300)
    if result.returncode != 0 and "No module named pip" in result.stderr:
        pytest.skip("this interpreter has no pip")
    assert result.returncode == 0, result.stderr
    assert {"__init__.py", "frame.py", "grouper.py", "py.typed"} <= set(os.listdir(target / "quorvel"))
    result = run_python(f"""
        import quorvel
        print(quorvel.__file__, quorvel.Grouper({DEMO!r}, library={LIBRARY!r}).group({REQUEST!r})["Success"])
        """, path=str(target), cwd=str(tmp_path))
    assert result.stdout.split() == [str(target / "quorvel" / "__init__.py"), "True"], result.stderr


def glob_one(root, pattern):
    import glob
    found = glob.glob(os.path.join(str(root), pattern))
    assert len(found) == 1, found
    return found[0]


def test_a_folder_is_refused_when_its_files_are_not_those_its_manifest_lists(tmp_path):
    pinned = encipher(tmp_path, {}, name="pinned")
    assert os.path.exists(os.path.join(pinned, "MANIFEST.json"))
    assert prepare_error(pinned) == "prepared"
    changed = encipher(tmp_path, {}, name="changed")
    path = os.path.join(changed, "TriggerAndRulesToHrg.csv.enc")
    with open(path, "r+b") as f:
        f.seek(1000)
        byte = f.read(1)
        f.seek(1000)
        f.write(bytes([byte[0] ^ 0x20]))
    message = prepare_error(changed)
    assert message.startswith(f"reference data not prepared from {changed}: it is not the data its manifest pins: "
                              f"{path} has the SHA-256 "), message
    assert message.endswith("it is not the file the manifest was made with"), message
    damaged = encipher(tmp_path, {}, name="damaged")
    with open(os.path.join(damaged, "MANIFEST.json"), "w") as f:
        f.write("{}")
    assert "MANIFEST.json is no manifest of a reference folder" in prepare_error(damaged)
    # Without a manifest the files are not pinned: the plug-in reads the folder as it is.
    os.remove(os.path.join(changed, "MANIFEST.json"))
    assert "manifest" not in prepare_error(changed)
