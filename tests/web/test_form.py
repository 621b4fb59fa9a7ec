"""The grouping form in a real headless Chromium against the built `quorvel serve`: built from the
schema, copying episodes by the schema's attributes, grouping, placing errors at their fields,
switching methods, loading examples, and the uppercase, date and explain behaviour. What a spell
groups to is asked of the service itself, never written here."""

import base64
import json
import re
import urllib.request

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


def save_screenshot(browser, name):
    """The whole page, in a window as tall as the page, so that its sticky parts sit where they
    belong."""
    height = browser.execute_script("return document.documentElement.scrollHeight")
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1440, "height": height, "deviceScaleFactor": 1, "mobile": False})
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


def test_explain_is_disabled_with_a_note_when_the_plugin_cannot_explain(browser, server_without_explain):
    open_form(browser, server_without_explain)
    assert not browser.find_element(By.ID, "explain").is_enabled()
    assert "not available" in browser.find_element(By.ID, "explain-note").text


def test_explain_shows_the_trace_as_a_tree_titled_by_its_steps(browser, explaining_server):
    open_form(browser, explaining_server)
    Select(browser.find_element(By.ID, "example")).select_by_index(1)
    explain = browser.find_element(By.ID, "explain")
    assert explain.is_enabled()
    assert not browser.find_element(By.ID, "explain-note").is_displayed()
    browser.find_element(By.ID, "why-not").send_keys("eb10a")
    explain.click()
    wait_for_reply(browser)
    assert sent_request(browser)["WhyNot"] == ["EB10A"]
    tree = browser.find_element(By.ID, "trace-tree")
    steps = [s.get_attribute("textContent") for s in tree.find_elements(By.CSS_SELECTOR, ".step")]
    assert "Input checks" in steps and "Spell HRG" in steps
    assert "EB10A" in tree.get_attribute("textContent")
    # Reply text is shown as text, never taken as markup.
    assert "<b>not markup</b>" in tree.get_attribute("textContent")
    assert not tree.find_elements(By.TAG_NAME, "b")
    save_screenshot(browser, "serve_explain.png")
    # Nodes open and close.
    node = tree.find_elements(By.CSS_SELECTOR, "details details details")[0]
    was_open = node.get_attribute("open") is not None
    node.find_element(By.TAG_NAME, "summary").click()
    assert (node.get_attribute("open") is not None) != was_open


def test_the_reference_data_is_chosen_among_the_services_folders_keeping_the_request(browser, two_folder_server):
    open_form(browser, two_folder_server)
    about = browser.find_element(By.ID, "about").text
    assert "version 1.1" in about and "reference data 2023" in about
    choice = Select(browser.find_element(By.ID, "refdata"))
    assert [option.text for option in choice.options] == ["2023", "2024"]
    examples = [json.loads(line) for line in (SOURCE_DIR / "examples" / "apc.jsonl").read_text().splitlines() if line]
    hip = next(e for e in examples if e["Spell"]["Episodes"][0].get("Procedure", [""])[0] == "W371")
    Select(browser.find_element(By.ID, "example")).select_by_visible_text(f'{hip["Spell"]["Id"]} (1 episode)')
    for year in ("2023", "2024", "2023"):
        choice.select_by_value(year)
        WebDriverWait(browser, 30).until(lambda b: f"reference data {year}" in b.find_element(By.ID, "about").text)
        browser.find_element(By.ID, "group").click()
        wait_for_reply(browser)
        # The request is the one loaded, whichever folder groups it, and each folder answers as
        # the service answers at its own path.
        assert sent_request(browser) == hip
        assert browser.find_element(By.ID, "hrg").text == post(two_folder_server, f"/v1/{year}/group", hip)["HRG"]
        if year == "2024":
            save_screenshot(browser, "serve_form_folders.png")
    assert post(two_folder_server, "/v1/2023/group", hip)["HRG"] != post(two_folder_server, "/v1/2024/group", hip)["HRG"]
