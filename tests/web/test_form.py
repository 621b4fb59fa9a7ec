"""The grouping form in a real headless Chromium against the built `quorvel serve`: built from the
schema, copying episodes by the schema's attributes, grouping, placing errors at their fields,
switching methods, loading examples, the uppercase and date behaviour, the explanation (the lines
quorvel explain prints, marked out of date when the form changes), the look-up of the reference
data, names for codes, and the narrow layout. What a spell groups to is asked of the service or
the command itself, never written here."""

import base64
import json
import re
import subprocess
import tempfile
import urllib.request
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import BUILD_DIR, SOURCE_DIR

HRG = re.compile(r"^[A-Z]{2}\d{2}[A-Z]$")


def open_form(browser, served):
    browser.get(served.url + "/")
    WebDriverWait(browser, 30).until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))
    # The examples arrive after the form is ready.
    WebDriverWait(browser, 30).until(lambda b: len(b.find_elements(By.CSS_SELECTOR, "#example option")) > 1)


def cards(browser):
    return browser.find_elements(By.CSS_SELECTOR, "#episodes > .episode")


def field(container, name):
    return container.find_element(By.CSS_SELECTOR, f'.field[data-field="{name}"]')


def text_input(container, name):
    return field(container, name).find_element(By.CSS_SELECTOR, "input")


def value(container, name):
    return text_input(container, name).get_attribute("value")


def codes(container, name):
    return [span.text for span in field(container, name).find_elements(By.CSS_SELECTOR, ".code-text")]


def type_into(container, name, text):
    box = text_input(container, name)
    box.clear()
    box.send_keys(text)


def add_codes(container, name, *values):
    box = field(container, name).find_element(By.CSS_SELECTOR, ".list-add input")
    for code in values:
        box.send_keys(code, Keys.ENTER)


def remove_code(container, name, code):
    field(container, name).find_element(By.CSS_SELECTOR, f'button[aria-label="Remove {code} from {name}"]').click()


def status(browser):
    return browser.find_element(By.ID, "status").text


def wait_for_reply(browser):
    WebDriverWait(browser, 30).until(lambda b: "…" not in status(b) and status(b) != "")
    return status(browser)


def sent_request(browser):
    return json.loads(browser.find_element(By.ID, "raw-request").get_attribute("textContent"))


def post(served, path, request):
    call = urllib.request.Request(served.url + path, data=json.dumps(request).encode(),
                                  headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(call, timeout=30) as reply:
        return json.loads(reply.read())


def choose_mode(browser, name):
    Select(browser.find_element(By.ID, "mode")).select_by_value(name)


def save_screenshot(browser, name, width=1440):
    """The whole page at width, in a window as tall as the page, so that its sticky parts sit where
    they belong."""
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
    height = browser.execute_script("return document.documentElement.scrollHeight")
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    try:
        browser.execute_script("window.scrollTo(0, 0)")
        shot = browser.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        (BUILD_DIR / name).write_bytes(base64.b64decode(shot["data"]))
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def test_two_episode_spell_built_by_copying_is_grouped_with_errors_at_their_fields(browser, server):
    open_form(browser, server)
    assert Select(browser.find_element(By.ID, "mode")).first_selected_option.get_attribute("value") == "APC"
    spell = browser.find_element(By.ID, "spell-fields")
    type_into(spell, "Id", "FORM-01")
    first = cards(browser)[0]
    # Defaults come pre-filled, and required fields are marked.
    assert value(first, "PROCODET") == "XXX"
    assert value(first, "Age") == "25"
    assert field(first, "Age").find_element(By.CSS_SELECTOR, ".required").text.strip() == "*"
    type_into(first, "Age", "71")
    type_into(first, "SEX", "2")
    type_into(first, "EpiDur", "4")
    type_into(first, "MAINSPEF", "110")
    type_into(first, "TRETSPEF", "110")
    type_into(first, "CRITICALCAREDAYS", "2")
    add_codes(first, "Diagnosis", "m161", "i10x")
    add_codes(first, "Procedure", "w371", "z943")
    assert codes(first, "Diagnosis") == ["M161", "I10X"]

    first.find_element(By.CSS_SELECTOR, "button.copy").click()
    assert len(cards(browser)) == 2
    second = cards(browser)[1]
    # Kept: the persistOnCopy fields, lists cut to persistOnCopyLimit items.
    assert value(second, "Age") == "71"
    assert value(second, "SEX") == "2"
    assert value(second, "MAINSPEF") == "110"
    assert value(second, "PROCODET") == "XXX"
    assert codes(second, "Diagnosis") == ["M161"]
    # Cleared: the rest starts as a new episode does.
    assert codes(second, "Procedure") == []
    assert value(second, "CRITICALCAREDAYS") == "0"
    assert value(second, "Id") == "2"

    # A primary diagnosis that cannot group the episode.
    remove_code(second, "Diagnosis", "M161")
    add_codes(second, "Diagnosis", "W19X", "S720")
    browser.find_element(By.ID, "group").click()
    said = wait_for_reply(browser)

    request = sent_request(browser)
    assert [e["Id"] for e in request["Spell"]["Episodes"]] == ["1", "2"]
    assert request["Spell"]["Episodes"][1]["Diagnosis"] == ["W19X", "S720"]
    expected = post(server, "/v1/group", request)
    shown = browser.find_element(By.ID, "hrg").text
    assert shown == expected["HRG"] and HRG.match(shown), said
    summary = [row.text for row in browser.find_elements(By.CSS_SELECTOR, "#episode-summary tbody tr")]
    assert len(summary) == 2 and expected["Episodes"][1]["HRG"] in summary[1]

    errors = [e for e in expected["Episodes"][1].get("Errors", []) if e["Field"] == "Diagnosis"]
    assert errors and errors[0]["Index"] == "0"
    diagnosis = field(second, "Diagnosis")
    assert "invalid" in diagnosis.get_attribute("class")
    assert errors[0]["Message"] in diagnosis.find_element(By.CSS_SELECTOR, ".field-error").text
    chips = diagnosis.find_elements(By.CSS_SELECTOR, ".code")
    assert "invalid" in chips[0].get_attribute("class") and "invalid" not in chips[1].get_attribute("class")
    assert "invalid" not in field(cards(browser)[0], "Diagnosis").get_attribute("class")
    # The episode's own outputs sit in its card.
    assert expected["Episodes"][0]["HRG"] in cards(browser)[0].find_element(By.CSS_SELECTOR, ".episode-result").text

    browser.find_element(By.CSS_SELECTOR, "#raw summary").click()
    save_screenshot(browser, "serve_form.png")


def test_required_fields_are_checked_before_sending(browser, server):
    open_form(browser, server)
    first = cards(browser)[0]
    type_into(first, "Age", "")
    browser.find_element(By.ID, "group").click()
    assert "required" in status(browser)
    assert "invalid" in field(first, "Age").get_attribute("class")
    assert "invalid" in field(first, "Diagnosis").get_attribute("class")
    assert not browser.find_element(By.ID, "raw").is_displayed()


def test_switching_to_em_and_back_keeps_what_was_typed(browser, server):
    open_form(browser, server)
    type_into(browser.find_element(By.ID, "spell-fields"), "Id", "KEEP-ME")
    add_codes(cards(browser)[0], "Diagnosis", "J189")

    choose_mode(browser, "EM")
    episode = cards(browser)[0]
    assert field(episode, "AEPatGroup") and field(episode, "Invest")
    assert not episode.find_elements(By.CSS_SELECTOR, '.field[data-field="Diagnosis"]')
    # One episode at most: nothing to add or copy.
    assert not browser.find_element(By.ID, "add-episode").is_displayed()
    assert not episode.find_element(By.CSS_SELECTOR, "button.copy").is_displayed()
    assert value(browser.find_element(By.ID, "spell-fields"), "Id") == ""

    choose_mode(browser, "APC")
    assert value(browser.find_element(By.ID, "spell-fields"), "Id") == "KEEP-ME"
    assert codes(cards(browser)[0], "Diagnosis") == ["J189"]


def test_an_example_loads_and_groups_as_the_service_groups_it(browser, server):
    open_form(browser, server)
    examples = [json.loads(line) for line in (SOURCE_DIR / "examples" / "apc.jsonl").read_text().splitlines() if line]
    example = next(e for e in examples if len(e["Spell"]["Episodes"]) == 3)
    select = Select(browser.find_element(By.ID, "example"))
    select.select_by_visible_text(f'{example["Spell"]["Id"]} (3 episodes)')
    assert len(cards(browser)) == 3
    for card, episode in zip(cards(browser), example["Spell"]["Episodes"]):
        assert codes(card, "Diagnosis") == episode["Diagnosis"]
        assert value(card, "EpiDur") == episode["EpiDur"]
    browser.find_element(By.ID, "group").click()
    wait_for_reply(browser)
    assert sent_request(browser) == example
    assert browser.find_element(By.ID, "hrg").text == post(server, "/v1/group", example)["HRG"]

    # An example of another method switches to it.
    Select(browser.find_element(By.ID, "example")).select_by_visible_text("EM-0001 (1 episode)")
    assert Select(browser.find_element(By.ID, "mode")).first_selected_option.get_attribute("value") == "EM"


def test_uppercase_applies_while_typing_and_dates_use_a_picker_sent_as_yyyymmdd(browser, server):
    open_form(browser, server)
    box = field(cards(browser)[0], "Procedure").find_element(By.CSS_SELECTOR, ".list-add input")
    box.send_keys("k4")
    assert box.get_attribute("value") == "K4"
    type_into(cards(browser)[0], "PROCODET", "rzz")  # no uppercase attribute: left as typed
    assert value(cards(browser)[0], "PROCODET") == "rzz"

    choose_mode(browser, "NCC")
    first = cards(browser)[0]
    date = text_input(first, "CCDate")
    assert date.get_attribute("type") == "date"
    assert date.get_attribute("value") == "2021-04-01"  # the schema's default, 20210401
    browser.execute_script(
        "arguments[0].value = '2023-01-31'; arguments[0].dispatchEvent(new Event('input', {bubbles: true}));", date)
    type_into(first, "Age_days", "3")
    add_codes(first, "CCAC", "01")
    first.find_element(By.CSS_SELECTOR, "button.copy").click()
    second = cards(browser)[1]
    # incrementOnCopy: a day on the date, one on the number; persistOnCopy keeps DISDATE.
    assert text_input(second, "CCDate").get_attribute("value") == "2023-02-01"
    assert value(second, "Age_days") == "4"
    assert text_input(second, "DISDATE").get_attribute("value") == text_input(first, "DISDATE").get_attribute("value")
    assert codes(second, "CCAC") == []
    add_codes(second, "CCAC", "01")
    browser.find_element(By.ID, "group").click()
    wait_for_reply(browser)
    episodes = sent_request(browser)["Spell"]["Episodes"]
    assert [e["CCDate"] for e in episodes] == ["20230131", "20230201"]


def test_a_value_that_is_no_date_is_kept_as_text(browser, server):
    open_form(browser, server)
    request = {"Group": "NCC", "Spell": {"Id": "N1", "Episodes": [
        {"Id": "1", "CCDate": "20231301", "DISDATE": "20230120", "NCC_CCUF": "13", "Age_days": "0",
         "DISMETH": "1", "GestLen": "40", "PerWt": "3.000", "CCAC": ["01"], "Unknown": 7}]}}
    browser.find_element(By.ID, "paste").click()
    browser.find_element(By.ID, "paste-text").send_keys(json.dumps(request))
    browser.find_element(By.ID, "paste-load").click()
    first = cards(browser)[0]
    assert text_input(first, "CCDate").get_attribute("type") == "text"
    assert value(first, "CCDate") == "20231301"
    assert "Unknown" in first.find_element(By.CSS_SELECTOR, ".extra-note").text
    browser.find_element(By.ID, "group").click()
    wait_for_reply(browser)
    assert sent_request(browser) == request


def test_the_keyboard_alone_fills_and_groups(browser, server):
    open_form(browser, server)
    first = cards(browser)[0]
    text_input(browser.find_element(By.ID, "spell-fields"), "Id").send_keys("KEYS-1")

    def tab_to(target):
        for _ in range(12):
            browser.switch_to.active_element.send_keys(Keys.TAB)
            if browser.switch_to.active_element == target:
                return
        raise AssertionError("Tab never reached the field")

    tab_to(text_input(first, "Age"))
    browser.switch_to.active_element.send_keys(Keys.CONTROL, "a", Keys.NULL, "80", Keys.TAB)
    browser.switch_to.active_element.send_keys(Keys.CONTROL, "a", Keys.NULL, "1")
    tab_to(field(first, "Diagnosis").find_element(By.CSS_SELECTOR, ".list-add input"))
    # Enter in a list adds the code; Enter in a text field sends the form.
    browser.switch_to.active_element.send_keys("j189", Keys.ENTER, "j449", Keys.ENTER)
    text_input(first, "EpiDur").send_keys(Keys.ENTER)
    said = wait_for_reply(browser)
    assert browser.find_element(By.ID, "raw").is_displayed(), said
    request = sent_request(browser)
    assert request["Spell"]["Episodes"][0]["Age"] == "80"
    assert request["Spell"]["Episodes"][0]["SEX"] == "1"
    assert request["Spell"]["Episodes"][0]["Diagnosis"] == ["J189", "J449"]
    assert HRG.match(browser.find_element(By.ID, "hrg").text)


def test_explain_and_look_up_are_disabled_with_a_note_when_the_plugin_cannot(browser, server_without_explain):
    open_form(browser, server_without_explain)
    assert not browser.find_element(By.ID, "explain").is_enabled()
    assert "not available" in browser.find_element(By.ID, "explain-note").text
    assert not browser.find_element(By.ID, "lookup-item").is_enabled()
    assert "not available" in browser.find_element(By.ID, "lookup-status").text


def example(method, spell_id):
    path = SOURCE_DIR / "examples" / f"{method.lower()}.jsonl"
    return next(json.loads(line) for line in path.read_text().splitlines()
                if line and json.loads(line)["Spell"]["Id"] == spell_id)


def load_example(browser, request):
    Select(browser.find_element(By.ID, "example")).select_by_visible_text(
        f'{request["Spell"]["Id"]} ({len(request["Spell"]["Episodes"])} episode'
        f'{"" if len(request["Spell"]["Episodes"]) == 1 else "s"})')


def quorvel(*args):
    done = subprocess.run([str(BUILD_DIR / "quorvel"), *args], capture_output=True, text=True, check=True)
    return done.stdout


def explained_by_the_command(request, *why_not):
    """The lines quorvel explain prints for request, without their indent and without the file and
    line its heading begins with."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "spell.jsonl"
        path.write_text(json.dumps(request) + "\n")
        args = ["explain", "--quiet", str(path)] + (["--why-not", ",".join(why_not)] if why_not else [])
        lines = [line.strip() for line in quorvel(*args).splitlines() if line.strip()]
    lead = f"{path} line 1: "
    assert lines[0].startswith(lead), lines[0]
    return [lines[0][len(lead):]] + lines[1:]


def tree_lines(browser, tree_id):
    """The text of each line of a tree, in order, read in one go (the tree may be redrawn meanwhile)."""
    return browser.execute_script(
        "return [...document.getElementById(arguments[0]).querySelectorAll('.line')]"
        ".map((line) => line.textContent.trim());", tree_id)


def wait_for_explanation(browser):
    wait_for_reply(browser)
    WebDriverWait(browser, 30).until(lambda b: tree_lines(b, "explanation-tree"))
    return tree_lines(browser, "explanation-tree")


def in_view(browser, element_id):
    return browser.execute_script(
        "const box = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return box.top >= 0 && box.top < window.innerHeight;", element_id)


def test_the_explanation_says_what_quorvel_explain_says_why_not_first_numbered_as_the_cards(browser, server):
    cases = [("APC-SURG-01", ("HN12A", "HD26C")), ("APC-CARD-01", ("EB10A",))]
    for spell_id, why_not in cases:
        open_form(browser, server)
        request = example("APC", spell_id)
        load_example(browser, request)
        box = browser.find_element(By.ID, "why-not")
        box.send_keys(", ".join(code.lower() for code in why_not))
        # Enter in "Why not" explains.
        box.send_keys(Keys.ENTER)
        shown = wait_for_explanation(browser)
        assert sent_request(browser)["WhyNot"] == list(why_not)
        assert shown == explained_by_the_command(request, *why_not), spell_id
        # The answers asked for come first, then the episodes as the cards number them.
        assert shown[1].startswith(f"why not {why_not[0]}?")
        titles = [card.find_element(By.CSS_SELECTOR, ".episode-title").text for card in cards(browser)]
        headings = [line for line in shown if re.match(r"episode \d+ \(Id [^)]*\): ", line)]
        assert [h.split(" (Id")[0] for h in headings] == [t.split(" (Id")[0].lower() for t in titles]
        # The reply beside it is what /v1/group answers.
        assert browser.find_element(By.ID, "hrg").text == post(server, "/v1/group", request)["HRG"]
        assert in_view(browser, "explanation")
    # The deciding rows are open; the groups passed over on the way to the one that held are closed.
    tree = browser.find_element(By.ID, "explanation-tree")
    assert all(d.get_attribute("open") is not None for d in tree.find_elements(By.CSS_SELECTOR, "details")
               if "gate TRUE holds" in d.find_element(By.CSS_SELECTOR, "summary").text)
    save_screenshot(browser, "serve_explanation.png")
    save_screenshot(browser, "serve_explanation_820.png", width=820)


def test_the_explanation_is_marked_out_of_date_when_the_form_changes_and_explained_again(browser, server):
    open_form(browser, server)
    request = example("APC", "APC-SURG-01")
    load_example(browser, request)
    browser.find_element(By.ID, "explain").click()
    before = wait_for_explanation(browser)
    assert not browser.find_element(By.ID, "stale-note").is_displayed()

    remove_code(cards(browser)[0], "Procedure", "W371")
    WebDriverWait(browser, 10).until(lambda b: b.find_element(By.ID, "stale-note").is_displayed())
    assert "stale" in browser.find_element(By.ID, "explanation").get_attribute("class")
    # Grouping the changed spell shows its HRG; the old explanation stays marked.
    browser.find_element(By.ID, "group").click()
    wait_for_reply(browser)
    changed = sent_request(browser)
    assert browser.find_element(By.ID, "hrg").text == post(server, "/v1/group", changed)["HRG"]
    assert browser.find_element(By.ID, "stale-note").is_displayed()

    browser.find_element(By.ID, "explain-again").click()
    WebDriverWait(browser, 30).until(lambda b: not b.find_element(By.ID, "stale-note").is_displayed())
    after = tree_lines(browser, "explanation-tree")
    assert after != before and after == explained_by_the_command(changed)


def test_hrgs_and_codes_of_the_explanation_look_up_their_reference_data(browser, server):
    open_form(browser, server)
    load_example(browser, example("APC", "APC-SURG-01"))
    browser.find_element(By.ID, "why-not").send_keys("HN12A")
    browser.find_element(By.ID, "explain").click()
    wait_for_explanation(browser)
    tree = browser.find_element(By.ID, "explanation-tree")
    for item in ("HN12A", "W371"):
        link = tree.find_element(By.CSS_SELECTOR, f'a.item[data-item="{item}"]')
        link.click()
        WebDriverWait(browser, 30).until(
            lambda b: tree_lines(b, "lookup-tree") and tree_lines(b, "lookup-tree")[0].startswith(item))
        expected = [line.strip() for line in quorvel("refdata", "show", "--quiet", item).splitlines() if line.strip()]
        assert tree_lines(browser, "lookup-tree") == expected, item
    assert any("ProcHier: value 7" in line for line in tree_lines(browser, "lookup-tree"))
    # Back to the link it was asked from.
    back = browser.find_element(By.ID, "lookup-back")
    assert back.is_displayed()
    back.click()
    assert browser.switch_to.active_element.get_attribute("data-item") == "W371"
    # The look-up box takes a list or a rule as well, and its answers link on.
    box = browser.find_element(By.ID, "lookup-item")
    box.clear()
    box.send_keys("apc_ccmajor", Keys.ENTER)
    WebDriverWait(browser, 30).until(lambda b: "not in the reference data" in " ".join(tree_lines(b, "lookup-tree")))
    box.clear()
    box.send_keys("APC_CCMajor", Keys.ENTER)
    WebDriverWait(browser, 30).until(lambda b: tree_lines(b, "lookup-tree")[0] == "rule APC_CCMajor")
    assert browser.find_element(By.ID, "lookup-tree").find_elements(By.CSS_SELECTOR, 'a.item[data-item="APC_CC"]')
    browser.find_element(By.ID, "explanation-tree").find_element(By.CSS_SELECTOR, 'a.item[data-item="W371"]').click()
    WebDriverWait(browser, 30).until(lambda b: tree_lines(b, "lookup-tree")[0].startswith("W371"))
    save_screenshot(browser, "serve_lookup.png")
    save_screenshot(browser, "serve_lookup_820.png", width=820)


def test_codes_and_hrgs_are_named(browser, server):
    open_form(browser, server)
    load_example(browser, example("APC", "APC-SURG-01"))
    chip = field(cards(browser)[0], "Procedure").find_element(By.CSS_SELECTOR, ".code-text")
    WebDriverWait(browser, 10).until(lambda b: chip.get_attribute("title"))
    names = post(server, "/v1/labels", ["W371", "HN12C"])
    assert chip.get_attribute("title") == names["W371"]
    browser.find_element(By.ID, "group").click()
    wait_for_reply(browser)
    WebDriverWait(browser, 10).until(lambda b: b.find_element(By.ID, "hrg-name").text)
    assert browser.find_element(By.ID, "hrg-name").text == names[browser.find_element(By.ID, "hrg").text]


def test_the_narrow_layout_shows_the_result_after_group(browser, server):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 820, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
    try:
        open_form(browser, server)
        load_example(browser, example("APC", "APC-CARD-01"))
        browser.execute_script("window.scrollTo(0, 0)")
        browser.find_element(By.ID, "group").click()
        wait_for_reply(browser)
        assert in_view(browser, "result")
        assert browser.find_element(By.ID, "hrg").is_displayed()
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def test_a_date_the_picker_cannot_hold_is_said_to_be_no_date_and_not_sent(browser, server):
    open_form(browser, server)
    choose_mode(browser, "NCC")
    first = cards(browser)[0]
    date = text_input(first, "CCDate")
    date.clear()
    # 30 February 2021, typed in the order the picker's language puts the parts in (02/30/2021 in en-US).
    order = browser.execute_script(
        "return new Intl.DateTimeFormat().formatToParts(new Date(2021, 1, 3)).map((p) => p.type)"
        ".filter((t) => t !== 'literal');")
    date.send_keys("".join({"day": "30", "month": "02", "year": "2021"}[part] for part in order))
    assert browser.execute_script("return arguments[0].validity.badInput", date)
    browser.find_element(By.ID, "group").click()
    said = status(browser)
    assert "CCDate is not a date" in said and "required" not in said, said
    assert "not a date" in field(first, "CCDate").find_element(By.CSS_SELECTOR, ".field-error").text
    assert not browser.find_element(By.ID, "raw").is_displayed()


def test_an_invalid_day_of_a_method_without_a_spell_hrg_is_no_success(browser, server):
    open_form(browser, server)
    request = example("NCC", "NCC-0005")
    load_example(browser, request)
    browser.find_element(By.ID, "group").click()
    said = wait_for_reply(browser)
    reply = post(server, "/v1/group", request)
    assert reply["Success"] and not reply["Episodes"][0]["Success"], "the example is a valid spell of an invalid day"
    assert said.startswith("Not valid") and reply["Episodes"][0]["HRG"] in said, said
    assert "problem" in browser.find_element(By.ID, "status").get_attribute("class")


def test_a_pasted_number_is_taken_as_text_and_said_and_markup_stays_text(browser, server):
    open_form(browser, server)
    request = example("APC", "APC-SURG-01")
    request["Spell"]["Id"] = "<b>not markup</b>"
    request["Spell"]["Episodes"][0]["Age"] = 67
    browser.find_element(By.ID, "paste").click()
    browser.find_element(By.ID, "paste-text").send_keys(json.dumps(request))
    browser.find_element(By.ID, "paste-load").click()
    first = cards(browser)[0]
    assert value(first, "Age") == "67"
    note = field(first, "Age").find_element(By.CSS_SELECTOR, ".field-note")
    assert note.is_displayed() and "number 67" in note.text
    browser.find_element(By.ID, "explain").click()
    lines = wait_for_explanation(browser)
    assert sent_request(browser)["Spell"]["Episodes"][0]["Age"] == "67"
    assert "<b>not markup</b>" in lines[0]
    assert not browser.find_element(By.ID, "explanation-tree").find_elements(By.TAG_NAME, "b")
