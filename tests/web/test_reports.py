"""The report pages of quorvel group, compare and refdata check in a real headless Chromium: the
pages of the examples, of a generated month of activity, of a comparison of the demo folder with a
copy whose trigger rows give other HRGs, and of a check that fails open from disk without an error
in the console, load nothing, and show their charts; and every number they show is the one the
JSON says (--summary-json for group, --format json for compare, the check's own messages).
Screenshots of each page go to build/report-screenshots/."""

import base64
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

import activity_month
from conftest import BUILD_DIR, SOURCE_DIR, _find

QUORVEL = str(BUILD_DIR / "quorvel")
LABELS = str(SOURCE_DIR / "refdata" / "demo" / "labels.csv")
SHOTS = BUILD_DIR / "report-screenshots"
TOP_HRGS = 30
TOP_ERRORS = 40
TOP_TRANSITIONS = 30
# Trigger rows whose HRG the changed copy of the demo folder gives another.
CHANGED_HRGS = {"HN12C": "HN12A", "DZ17C": "DZ17A", "HT12C": "HE11C", "BZ33Z": "BZ34C", "VB09Z": "VB08Z",
                "VB03Z": "VB04Z", "VB01Z": "VB02Z", "XC04Z": "XC03Z", "LD06Z": "LD07Z"}


def quorvel(*args, status=0):
    run = subprocess.run([QUORVEL, *map(str, args)], capture_output=True, text=True, timeout=300)
    assert run.returncode == status, f"quorvel {' '.join(map(str, args))}: {run.returncode}\n{run.stderr}"
    return run


def share(part, whole):
    """A share as the pages write it."""
    if whole == 0:
        return "\u2013"
    shown = f"{100 * part / whole:.1f}%"
    if part > 0 and shown == "0.0%":
        return "<0.1%"
    if part < whole and shown == "100.0%":
        return ">99.9%"
    return shown


def encrypt_changed(plain, out, changes):
    for name in ("ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "Combination", "Code"):
        text = (SOURCE_DIR / "refdata" / "demo" / f"{name}.csv").read_text()
        text = changes.get(name, lambda t: t)(text)
        (plain / f"{name}.csv").write_text(text)
    quorvel("refdata", "encrypt", plain, out)


@pytest.fixture(scope="module")
def reports():
    """Every report page with what its numbers must equal, written by the built command."""
    work = Path(tempfile.mkdtemp(prefix="quorvel-reports-"))
    made = {}

    examples = sorted(str(path) for path in (SOURCE_DIR / "examples").glob("*.jsonl"))
    quorvel("group", "--quiet", "--output", "/dev/null", "--summary-json", work / "examples.json", "--report",
            work / "examples.html", "--labels", LABELS, *examples)
    made["examples"] = ("group", work / "examples.html", json.loads((work / "examples.json").read_text()))
    quorvel("group", "--quiet", "--output", "/dev/null", "--summary-json", work / "csv.json", "--report",
            work / "csv.html", SOURCE_DIR / "examples" / "apc_episodes.csv")
    made["examples-csv"] = ("group", work / "csv.html", json.loads((work / "csv.json").read_text()))

    month = work / "month.jsonl"
    month.write_text("\n".join(activity_month.month(activity_month.templates(BUILD_DIR))) + "\n")
    quorvel("group", "--quiet", "--output", "/dev/null", "--summary-json", work / "month.json", "--report",
            work / "month.html", "--labels", LABELS, month)
    made["month"] = ("group", work / "month.html", json.loads((work / "month.json").read_text()))

    def changed(text):
        for old, new in CHANGED_HRGS.items():
            text = text.replace(f",{old},", f",{new},")
        return text

    (work / "changed-plain").mkdir()
    encrypt_changed(work / "changed-plain", work / "changed", {"TriggerAndRulesToHrg": changed})
    compared = quorvel("compare", "--quiet", "--refdata", BUILD_DIR / "refdata" / "demo", "--refdata",
                       work / "changed", "--format", "json", "--report", work / "compare.html", "--labels", LABELS,
                       month)
    made["compare"] = ("compare", work / "compare.html", json.loads(compared.stdout))

    def damaged(text):
        lines = text.split("\n")
        return "\n".join(lines[:200] + [""] + lines[200:])  # a blank line ends the table early

    (work / "damaged-plain").mkdir()
    encrypt_changed(work / "damaged-plain", work / "damaged", {"Lists": damaged})
    checked = quorvel("refdata", "check", work / "damaged", "--report", work / "check.html", status=2)
    made["check"] = ("check", work / "check.html", checked)
    yield made
    shutil.rmtree(work, ignore_errors=True)


@pytest.fixture(scope="module")
def browser():
    """Headless Chromium that keeps the console's messages for the test to read."""
    profile = tempfile.mkdtemp(prefix="quorvel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = _find("QUORVEL_CHROMIUM", "chromium", "chromium-browser")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1280,1000", "--lang=en-GB"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=_find("QUORVEL_CHROMEDRIVER", "chromedriver")),
                              options=options)
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def open_page(browser, path):
    browser.get_log("browser")  # what earlier pages said
    browser.get(path.as_uri())
    return browser.get_log("browser")


def screenshot(browser, name, media="screen"):
    SHOTS.mkdir(exist_ok=True)
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": media})
    height = browser.execute_script("return document.documentElement.scrollHeight")
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1280, "height": height, "deviceScaleFactor": 1, "mobile": False})
    try:
        shot = browser.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
        (SHOTS / name).write_bytes(base64.b64decode(shot["data"]))
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


def text(element):
    return element.get_attribute("textContent")


def bars(browser, figure, kind="bar"):
    """A chart's bars (or columns) by key: (data-value, the numbers written at the bar)."""
    found = {}
    for bar in browser.find_elements(By.CSS_SELECTOR, f'figure[data-figure="{figure}"] g.{kind}'):
        written = " ".join(text(t) for t in bar.find_elements(By.CSS_SELECTOR, "text.value, text.share"))
        found[bar.get_attribute("data-key")] = (int(bar.get_attribute("data-value")), written)
    return found


def rows(browser, table):
    """A table's rows by key: each cell's (data-value or None, text), by the column's heading."""
    headings = [text(th) for th in browser.find_elements(By.CSS_SELECTOR, f'table[data-table="{table}"] thead th')]
    found = {}
    for row in browser.find_elements(By.CSS_SELECTOR, f'table[data-table="{table}"] tbody tr'):
        cells = row.find_elements(By.TAG_NAME, "td")
        found[row.get_attribute("data-key")] = {
            heading: (cell.get_attribute("data-value"), text(cell)) for heading, cell in zip(headings, cells)}
    return found


def tile(browser, key):
    return text(browser.find_element(By.CSS_SELECTOR, f'.tile[data-tile="{key}"] .value'))


@pytest.mark.parametrize("name", ["examples", "examples-csv", "month", "compare", "check"])
def test_a_report_opens_from_disk_without_errors_loads_nothing_and_shows_its_charts(browser, reports, name):
    kind, path, _ = reports[name]
    console = open_page(browser, path)
    assert [entry for entry in console if entry["level"] in ("SEVERE", "WARNING")] == [], console
    # Nothing came from anywhere but the file itself, and nothing could have.
    assert browser.execute_script("return performance.getEntriesByType('resource').length") == 0
    assert browser.find_elements(By.CSS_SELECTOR, "script, link, img, iframe, object, embed") == []
    for element in browser.find_elements(By.CSS_SELECTOR, "[src], [href]"):
        assert (element.get_attribute("href") or "").startswith("#"), element.get_attribute("outerHTML")
    charts = browser.find_elements(By.CSS_SELECTOR, "figure svg.chart")
    assert len(charts) >= {"group": 4, "compare": 3, "check": 1}[kind], name
    for chart in charts:
        size = chart.size
        assert size["width"] > 100 and size["height"] > 20, chart.get_attribute("aria-label")
        drawn = chart.find_elements(By.CSS_SELECTOR, "rect")
        assert any(float(r.get_attribute("width") or 0) > 0 for r in drawn), chart.get_attribute("aria-label")
    screenshot(browser, f"{name}.png")
    if name == "month":
        screenshot(browser, "month-print.png", media="print")


@pytest.mark.parametrize("name", ["examples", "examples-csv", "month"])
def test_a_group_report_says_what_the_summary_json_says(browser, reports, name):
    _, path, summary = reports[name]
    open_page(browser, path)
    assert tile(browser, "records") == f"{summary['Records']:,}"
    assert tile(browser, "spells") == f"{summary['ValidSpells'] + summary['InvalidSpells']:,}"

    methods = rows(browser, "methods")
    assert list(methods) == [m["Method"] for m in summary["Methods"]]
    for method in summary["Methods"]:
        row = methods[method["Method"]]
        assert (int(row["Spells"][0]), int(row["Valid"][0]), int(row["Episodes"][0])) == (
            method["Spells"], method["ValidSpells"], method["Episodes"])

    for per, hrgs_key, chapters_key in (("spell", "HRGsPerSpell", "HRGChaptersPerSpell"),
                                        ("episode", "HRGsPerEpisode", "HRGChaptersPerEpisode")):
        hrgs = summary[hrgs_key]
        if not hrgs:
            assert bars(browser, f"hrgs-per-{per}") == {}
            continue
        total = sum(h["Count"] for h in hrgs)
        shown = bars(browser, f"hrgs-per-{per}")
        assert list(shown) == [h["HRG"] for h in hrgs[:TOP_HRGS]]
        table = rows(browser, f"hrgs-per-{per}")
        for hrg in hrgs[:TOP_HRGS]:
            assert shown[hrg["HRG"]] == (hrg["Count"], f"{hrg['Count']:,} \u00b7 {share(hrg['Count'], total)}")
            cells = table[hrg["HRG"]]
            assert int(cells["Spells" if per == "spell" else "Episodes"][0]) == hrg["Count"]
            assert cells["Share"][1] == share(hrg["Count"], total)
        chapters = bars(browser, f"chapters-per-{per}")
        assert chapters == {c["Chapter"]: (c["Count"], f"{c['Count']:,} \u00b7 {share(c['Count'], total)}")
                            for c in summary[chapters_key]}

    for method in summary["Methods"]:
        flags = method["GroupingMethodFlags"]
        total = sum(f["Count"] for f in flags)
        assert bars(browser, f"flags-{method['Method']}") == {
            f["Flag"]: (f["Count"], f"{f['Count']:,} \u00b7 {share(f['Count'], total)}") for f in flags}
        bins = method["EpisodesPerSpell"]
        columns = bars(browser, f"episodes-{method['Method']}", "column")
        if bins[0]["Spells"] == sum(b["Spells"] for b in bins):
            assert columns == {}, f"{method['Method']}: every spell has one episode"
        else:
            assert {key: value for key, (value, _) in columns.items()} == {
                f"{b['From']}-{b['To']}" if "To" in b else f"{b['From']}+": b["Spells"] for b in bins}

    durations = {key: value for key, (value, _) in bars(browser, "epidur", "column").items()}
    if sum(b["Spells"] for b in summary["EpiDurPerSpell"]):
        assert durations == {f"{b['From']}-{b['To']}" if "To" in b else f"{b['From']}+": b["Spells"]
                             for b in summary["EpiDurPerSpell"]}

    errors = summary["Errors"]
    table = rows(browser, "errors")
    total = sum(e["Count"] for e in errors)
    assert list(table) == [f"{e['Field']}: {e['Message']}" for e in errors[:TOP_ERRORS]]
    for error in errors[:TOP_ERRORS]:
        cells = table[f"{error['Field']}: {error['Message']}"]
        assert (int(cells["Count"][0]), cells["Share"][1], cells["First at"][1]) == (
            error["Count"], share(error["Count"], total), error["First"])

    unbundled = rows(browser, "unbundled")
    assert list(unbundled) == [u["HRG"] for u in summary["UnbundledHRGs"][:TOP_HRGS]]
    for hrg in summary["UnbundledHRGs"][:TOP_HRGS]:
        assert (int(unbundled[hrg["HRG"]]["Listed"][0]), int(unbundled[hrg["HRG"]]["Days"][0])) == (
            hrg["Count"], hrg["Days"])


def test_the_month_names_its_hrgs_from_the_labels_and_hatches_the_ungroupable(browser, reports):
    _, path, summary = reports["month"]
    open_page(browser, path)
    table = rows(browser, "hrgs-per-spell")
    assert table["HN12C"]["Name"][1] == "Hip replacement, without major complications"
    marked = browser.find_elements(By.CSS_SELECTOR, 'figure[data-figure="hrgs-per-spell"] g.bar[data-key="UZ01Z"] '
                                                    "rect.marked")
    assert len(marked) == 1
    # A report of a month is as small as one of a day: it holds counts, never records.
    assert path.stat().st_size < 400_000


def test_the_compare_report_says_what_format_json_says(browser, reports):
    _, path, report = reports["compare"]
    open_page(browser, path)
    assert report["hrgChanged"] > 0, "the changed trigger rows move some spells"
    assert tile(browser, "spells") == f"{report['spells']:,}"
    assert tile(browser, "hrg-changed") == share(report["hrgChanged"], report["spells"])
    sides = rows(browser, "sides")
    assert (sides["old"]["SHA-256"][1], sides["new"]["SHA-256"][1]) == (report["old"]["sha256"],
                                                                          report["new"]["sha256"])
    methods = rows(browser, "methods")
    shares = bars(browser, "hrg-changed")
    for method in report["methods"]:
        row = methods[method["method"]]
        assert (int(row["Spells"][0]), int(row["Another HRG"][0]), int(row["Any change"][0])) == (
            method["spells"], method["hrgChanged"], method["changed"])
        assert row["Share"][1] == share(method["hrgChanged"], method["spells"])
        assert shares[method["method"]][0] == method["hrgChanged"]
        if method["changed"] == 0:
            continue
        transitions = method["transitions"]
        table = rows(browser, f"transitions-{method['method']}")
        def key(t):
            return f"{t['old'] or '(none)'} -> {t['new'] or '(none)'}"
        assert list(table) == [key(t) for t in transitions[:TOP_TRANSITIONS]]
        for transition in transitions[:TOP_TRANSITIONS]:
            cells = table[key(transition)]
            assert int(cells["Spells"][0]) == transition["count"]
            assert cells["e.g."][1] == ", ".join(transition["examples"])
        counts = {(t["old"] or "(none)", t["new"] or "(none)"): t["count"] for t in transitions}
        cells = browser.find_elements(By.CSS_SELECTOR, f'figure[data-figure="matrix-{method["method"]}"] g.cell')
        assert cells or not transitions
        for cell in cells:
            moved = (cell.get_attribute("data-from"), cell.get_attribute("data-to"))
            assert int(cell.get_attribute("data-value")) == counts[moved]
            assert text(cell) == f"{counts[moved]:,}"
        assert {k: v for k, (v, _) in bars(browser, f"fields-{method['method']}").items()} == {
            f["field"]: f["spells"] for f in method["fields"]}


def test_the_check_report_lists_every_failure_the_check_gives(browser, reports):
    _, path, checked = reports["check"]
    open_page(browser, path)
    assert tile(browser, "result") == "Failed"
    said = [line.removeprefix("quorvel refdata check: ") for line in checked.stderr.splitlines()]
    assert said, checked.stderr
    folder = str(path.parent / "damaged") + "/"
    failures = rows(browser, "failures")
    assert [f"{folder}{where}: {cells['What is wrong'][1]}" for where, cells in failures.items()] == said
    files = rows(browser, "files")
    listed = {line.split()[0]: int(line.split()[1]) for line in checked.stdout.splitlines() if " rows " in line}
    assert {name: int(cells["Rows"][0]) for name, cells in files.items()} == listed
    assert files["Lists.csv.enc"]["Check"][1].startswith("fails at line")
