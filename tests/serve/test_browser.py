"""The page of varlo serve in a real browser: headless Chromium driven by Selenium opens it,
sees the stations, clicks a file, reads the traces back from the canvases' pixels, zooms
with the wheel and sees a new envelope arrive, pans and zooms with the keys, zooms down to
the samples, downloads a window (the bytes of `varlo convert`'s), reloads a view from its
address, and saves a screenshot whose pixels are checked where the traces are.

VARLO_SERVE_SCREENSHOT names where the screenshot goes (docs/serve.png for the docs); a
temporary file otherwise."""
import io
import os
import urllib.parse
from pathlib import Path

import pytest
from PIL import Image
from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import CAMPAIGN, SAFETY_LIMIT, run_cli

NS = 10**9


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    downloads = tmp_path_factory.mktemp("downloads")
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,900"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    driver.downloads = downloads
    yield driver
    driver.quit()


def until(driver, condition, what):
    try:
        return WebDriverWait(driver, SAFETY_LIMIT, poll_frequency=0.02).until(
            lambda d: condition(d))
    except Exception as failure:
        raise AssertionError(f"{what} did not happen") from failure


def open_page(driver, server, hash_=""):
    # From another page, so that the page loads anew even where only the view differs.
    driver.get("about:blank")
    driver.get(server.url + hash_)
    until(driver, lambda d: d.execute_script("return document.body.dataset.ready === '1'"),
          "the inventory")


def drawn(driver):
    return int(driver.execute_script("return +(document.getElementById('panels').dataset.drawn"
                                     " || 0)"))


def wait_drawn(driver, more_than=0):
    until(driver, lambda d: drawn(d) > more_than, "the traces drawn")
    return drawn(driver)


def view(driver):
    """The view in the address bar: its parameters, from and to as nanoseconds."""
    fragment = urllib.parse.urlsplit(driver.current_url).fragment
    v = dict(urllib.parse.parse_qsl(fragment))
    for key in ("from", "to"):
        v[key + "_ns"] = iso_ns(v[key])
    return v


def iso_ns(text):
    import calendar
    whole, fraction = text.rstrip("Z").split(".")
    seconds = calendar.timegm(tuple(int(x) for x in
                                    whole.replace("T", "-").replace(":", "-").split("-")))
    return seconds * NS + int(fraction.ljust(9, "0"))


def questions(driver, kind):
    """The URLs of the questions of this kind the page has asked, answered, in order."""
    return driver.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name)"
        ".filter(n => n.includes(arguments[0]))", f"/api/{kind}?")


# The share of each panel's pixel columns that hold ink of the traces' colour.
INKED_COLUMNS = """
return [...document.querySelectorAll('#panels canvas')].map((canvas) => {
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let inked = 0;
  for (let x = 0; x < canvas.width; ++x) {
    for (let y = 0; y < canvas.height; ++y) {
      const i = 4 * (y * canvas.width + x);
      if (pixels[i + 2] - pixels[i] > 60) { ++inked; break; }
    }
  }
  return inked / canvas.width;
});
"""


def test_the_page_shows_the_stations_their_files_and_the_refused_files(browser, server):
    open_page(browser, server)
    rows = [r.get_attribute("data-identifier")
            for r in browser.find_elements(By.CSS_SELECTOR, "#timeline .row")]
    assert rows[:3] == ["1001", "1002", "1003"]
    bars = browser.find_elements(By.CSS_SELECTOR, '.track[data-identifier="1001"] .bar')
    assert [b.get_attribute("data-file") for b in bars] == [
        f"{CAMPAIGN}/a{k}.dat" for k in (1, 2, 3)]
    assert len(browser.find_elements(By.CSS_SELECTOR, '.track[data-identifier="1001"] .gap')) == 1
    assert len(browser.find_elements(By.CSS_SELECTOR,
                                     '.track[data-identifier="1001"] .overlap')) == 1
    refused = {row.find_elements(By.TAG_NAME, "td")[0].text: row.find_elements(By.TAG_NAME, "td")[2].text
               for row in browser.find_elements(By.CSS_SELECTOR, "#refused tbody tr")}
    assert refused[f"{CAMPAIGN}/broken.dat"].startswith("shorter than the 2048-byte header")
    assert "leads outside the served paths" in refused[f"{CAMPAIGN}/escape.dat"]


def test_a_click_on_a_file_draws_its_traces(browser, server):
    open_page(browser, server)
    browser.find_element(By.CSS_SELECTOR, f'.bar[data-file="{CAMPAIGN}/a1.dat"]').click()
    wait_drawn(browser)
    v = view(browser)
    assert v["file"] == f"{CAMPAIGN}/a1.dat"
    assert (v["from"], v["to"]) == ("2024-05-01T12:00:00.000000000Z",
                                    "2024-05-01T12:10:00.000000000Z")
    # The window is the file: every pixel column of every panel holds its trace.
    inked = browser.execute_script(INKED_COLUMNS)
    assert len(inked) == 3 and min(inked) > 0.97, inked
    assert len(questions(browser, "envelope")) == 1


def test_a_drag_along_a_station_opens_that_stretch_across_its_files(browser, server):
    open_page(browser, server)
    track = browser.find_element(By.CSS_SELECTOR, '.track[data-identifier="1001"]')
    width = track.size["width"]
    # From a fifth of the campaign's span to three fifths, inside the row's files.
    ActionChains(browser).move_to_element_with_offset(track, -width // 2 + width // 5, 0) \
        .click_and_hold().move_by_offset(2 * width // 5, 0).release().perform()
    wait_drawn(browser)
    v = view(browser)
    assert v["id"] == "1001"
    span = iso_ns("2024-05-01T12:30:00.0Z") - iso_ns("2024-05-01T11:59:00.0Z")
    start = iso_ns("2024-05-01T11:59:00.0Z")
    pixel = span // width + 1
    assert abs(v["from_ns"] - (start + span // 5)) <= 2 * pixel
    assert abs(v["to_ns"] - (start + 3 * span // 5)) <= 2 * pixel
    assert browser.find_element(By.ID, "view-title").text == "station 1001"
    answered = browser.execute_script("return document.getElementById('status').textContent")
    assert "files" in answered, answered


def test_the_wheel_zooms_and_a_new_envelope_arrives(browser, server):
    open_page(browser, server, f"#file={CAMPAIGN}%2Fa1.dat")
    before = wait_drawn(browser)
    asked = len(questions(browser, "envelope"))
    whole = view(browser)
    panels = browser.find_element(By.ID, "panels")
    ActionChains(browser).scroll_from_origin(ScrollOrigin.from_element(panels), 0, -200).perform()
    until(browser, lambda d: len(questions(d, "envelope")) > asked and drawn(d) > before,
          "a new envelope")
    zoomed = view(browser)
    assert zoomed["to_ns"] - zoomed["from_ns"] < whole["to_ns"] - whole["from_ns"]
    assert whole["from_ns"] <= zoomed["from_ns"] < zoomed["to_ns"] <= whole["to_ns"]
    # The last question asked was for the window now shown.
    last = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(questions(browser, "envelope")[-1]).query))
    until(browser, lambda d: view(d)["from"] == last["from"], "the envelope of the window shown")
    assert min(browser.execute_script(INKED_COLUMNS)) > 0.97


def test_the_keys_pan_and_zoom(browser, server):
    open_page(browser, server, f"#file={CAMPAIGN}%2Fa2.dat&from=2024-05-01T12:12:00Z"
                               f"&to=2024-05-01T12:13:40Z")
    wait_drawn(browser)
    start = view(browser)
    span = start["to_ns"] - start["from_ns"]
    cases = [(Keys.ARROW_RIGHT, span // 10, span), (Keys.ARROW_LEFT, 0, span),
             ("+", span // 4, span // 2), ("-", 0, span)]
    for key, shift, new_span in cases:
        count = drawn(browser)
        ActionChains(browser).send_keys(key).perform()
        until(browser, lambda d: abs(view(d)["to_ns"] - view(d)["from_ns"] - new_span) <= 2 and
              abs(view(d)["from_ns"] - start["from_ns"] - shift) <= 2, f"the view after {key!r}")
        wait_drawn(browser, count)
    ActionChains(browser).send_keys("0").perform()
    until(browser, lambda d: view(d)["from"] == "2024-05-01T12:10:10.000000000Z", "the fit")


def test_past_the_pixels_the_samples_are_drawn(browser, server):
    # Half a second at 500 Hz: 250 samples over the panels' width.
    open_page(browser, server, f"#file={CAMPAIGN}%2Fa1.dat&from=2024-05-01T12:00:01Z"
                               f"&to=2024-05-01T12:00:01.5Z")
    wait_drawn(browser)
    assert len(questions(browser, "samples")) == 1 and not questions(browser, "envelope")
    assert "250 samples" in browser.find_element(By.ID, "status").text
    inked = browser.execute_script(INKED_COLUMNS)
    assert min(inked) > 0.9, inked


def test_a_download_is_the_window_as_varlo_convert_stores_it(browser, server, campaign, tmp_path):
    open_page(browser, server, f"#file={CAMPAIGN}%2Fa3.dat&from=2024-05-01T12:21:00.25Z"
                               f"&to=2024-05-01T12:21:07Z&channels=2,ch101")
    wait_drawn(browser)
    Select(browser.find_element(By.ID, "format")).select_by_value("csv")
    browser.find_element(By.ID, "download").click()
    target = browser.downloads / "a3.csv"
    until(browser, lambda d: target.exists() and not list(browser.downloads.glob("*.crdownload")),
          "the download")
    v = view(browser)
    run_cli("convert", f"{CAMPAIGN}/a3.dat", "--format", "csv", "--from", v["from"], "--to", v["to"],
            "--channels", "2,ch101", "-o", tmp_path, cwd=campaign)
    assert target.read_bytes() == (tmp_path / "a3.csv").read_bytes()


def test_the_address_holds_the_view_and_a_screenshot_shows_it(browser, server):
    address = (f"#id=1001&from=2024-05-01T12:08:00Z&to=2024-05-01T12:22:00Z&spectrogram=1")
    open_page(browser, server, address)
    wait_drawn(browser)
    assert browser.find_element(By.ID, "view-title").text == "station 1001"
    until(browser, lambda d: "spectrogram of ch 1" in d.find_element(By.ID, "spectrogram-label").text,
          "the spectrogram")
    shown = view(browser)
    browser.refresh()
    until(browser, lambda d: d.execute_script("return document.body.dataset.ready === '1'"),
          "the reload")
    wait_drawn(browser)
    assert view(browser) == shown
    until(browser, lambda d: "spectrogram of ch 1" in d.find_element(By.ID, "spectrogram-label").text,
          "the spectrogram after the reload")
    # Across the gap (12:10:00 to 12:10:10) no trace is drawn; elsewhere every column has one.
    panel = browser.find_element(By.CSS_SELECTOR, "#panels canvas")
    box = browser.execute_script("const r = arguments[0].getBoundingClientRect();"
                                 "return [r.left, r.top, r.width, r.height];", panel)
    destination = Path(os.environ.get("VARLO_SERVE_SCREENSHOT", "") or
                       browser.downloads / "serve.png")
    png = browser.get_screenshot_as_png()
    destination.write_bytes(png)
    image = Image.open(io.BytesIO(png)).convert("RGB")
    left, top, width, height = (round(x) for x in box)
    span = 14 * 60

    def inked(second):  # whether the screenshot's column at that second holds the trace
        x = left + round(second / span * width)
        return any(b - r > 60 for r, _, b in (image.getpixel((x, y)) for y in range(top, top + height)))

    assert inked(60) and inked(119) and inked(131) and inked(700)
    assert not inked(122) and not inked(128)


def test_the_page_said_nothing_was_wrong(browser):
    severe = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    assert not severe, severe
