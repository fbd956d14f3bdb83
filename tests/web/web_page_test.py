#!/usr/bin/env python3
"""The board's page in a real browser: headless Chromium, driven by Selenium.

Starts `leader-sim --web 0` (with --image ELF when given), opens the page and plays a
short hand test on it: Load pushed, the beacon turned red, 0x10 and 0x01 seen in the SPI
list and the eyes turning red, a key typed and the console's answer, pause and steps of
1 ms, 100 ms and to the next SPI transfer, a screenshot whose pixels are read where the
eyes are drawn. Then the hand test is saved as a scenario from the page and replayed by
leader-sim, which must pass it.

Chromium and its driver are found on the PATH, or named by LEADER_CHROMIUM and
LEADER_CHROMEDRIVER.
"""
import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

LIMIT = 90  # seconds: generous, for a loaded 2-core machine; every wait is on a condition


def find(setting, names):
    path = os.environ.get(setting)
    if path:
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    sys.exit(f"no {names[0]} found: install it (scripts/install-deps.sh) or name it with {setting}")


def browser(user_data_dir, width=1280, height=720):
    options = webdriver.ChromeOptions()
    options.binary_location = find("LEADER_CHROMIUM", ["chromium", "chromium-browser"])
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                 f"--user-data-dir={user_data_dir}", f"--window-size={width},{height}", "--force-device-scale-factor=1"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox cannot run as root
    service = Service(executable_path=find("LEADER_CHROMEDRIVER", ["chromedriver"]))
    return webdriver.Chrome(service=service, options=options)


class LeaderSim:
    def __init__(self, args, extra=()):
        command = [args.leader_sim, "--web", "0", *extra]
        if args.image:
            command += ["--image", args.image]
        elif args.firmware:
            command += ["--firmware", args.firmware]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stderr = []
        self.url = None
        found = threading.Event()

        def read_errors():
            for line in self.process.stderr:
                self.stderr.append(line)
                match = re.search(r"(http://[0-9.:]+/)", line)
                if match and not found.is_set():
                    self.url = match.group(1)
                    found.set()
            found.set()

        threading.Thread(target=read_errors, daemon=True).start()
        threading.Thread(target=lambda: self.process.stdout.read(), daemon=True).start()
        if not found.wait(LIMIT) or self.url is None:
            self.process.kill()
            sys.exit("leader-sim printed no URL: " + "".join(self.stderr))

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        return self.process.wait(LIMIT)


def viewport(driver, width, height, mobile=False):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})


def png_pixels(data):
    """The RGB(A) rows of an 8-bit PNG (what Chromium's screenshots are)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour = header[0], header[1], header[2], header[3]
    assert depth == 8 and colour in (2, 6), header
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    return width, channels, rows


def pixel(png, x, y):
    width, channels, rows = png
    row = rows[int(y)]
    return tuple(row[int(x) * channels:int(x) * channels + 3])


def gdb_test(args):
    """With --gdb at once: the page shows that gdb holds the run, takes board actions
    meanwhile, refuses to move time, and follows the run once gdb continues it."""
    sim = LeaderSim(args, ["--gdb", "0", "--for", "2s"])
    deadline = time.monotonic() + LIMIT
    port = None
    while port is None and time.monotonic() < deadline:
        match = re.search(r"waiting for GDB on 127\.0\.0\.1:(\d+)", "".join(sim.stderr))
        port = match.group(1) if match else time.sleep(0.05)
    assert port, "".join(sim.stderr)
    profile = tempfile.mkdtemp(prefix="leader-web-test-")
    driver = None
    try:
        driver = browser(profile)
        wait = WebDriverWait(driver, LIMIT, poll_frequency=0.05, ignored_exceptions=[StaleElementReferenceException])
        element = lambda css: driver.find_element(By.CSS_SELECTOR, css)
        driver.get(sim.url)
        wait.until(lambda d: element("#state").get_attribute("data-state") == "gdb-holds")
        assert element("#state").text.startswith("gdb holds the run")
        element("#step-1ms").click()
        wait.until(lambda d: "gdb holds the run" in element("#notices").text)
        element("#beacon-red").click()  # at power-on, before the firmware's first instruction
        gdb = subprocess.run([args.gdb, "-q", "-batch", "-ex", "set confirm off", "-ex", f"target remote 127.0.0.1:{port}",
                              "-ex", "continue", args.image], capture_output=True, text=True, timeout=LIMIT * 2)
        assert re.search(r"exited normally|exited with code 0", gdb.stdout + gdb.stderr), gdb.stdout + gdb.stderr
        wait.until(lambda d: element("#state").get_attribute("data-state") == "ended")
        # The beacon set while gdb held the run was there when the firmware looked.
        wait.until(lambda d: re.search(r"^RED$", element("#terminal").text, re.M))  # the team colour it decided
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        status = sim.stop()
    assert status == 0, (status, "".join(sim.stderr))
    print("web page test with gdb: passed")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--leader-sim", required=True)
    parser.add_argument("--firmware")
    parser.add_argument("--image", help="the image for the chip (leader.elf)")
    parser.add_argument("--screenshot", help="keep the screenshot of the hand test here (PNG)")
    parser.add_argument("--scenario", help="a scenario to load on the page and watch to its end")
    parser.add_argument("--gdb", help="gdb-multiarch: drive the run from gdb and watch it on the page (with --image)")
    parser.add_argument("--scenario-screenshot", help="keep the screenshot of the watched scenario here (PNG)")
    args = parser.parse_args()
    if args.gdb:
        return gdb_test(args)

    sim = LeaderSim(args)
    profile = tempfile.mkdtemp(prefix="leader-web-test-")
    driver = None
    try:
        driver = browser(profile)
        wait = WebDriverWait(driver, LIMIT, poll_frequency=0.05, ignored_exceptions=[StaleElementReferenceException])
        element = lambda css: driver.find_element(By.CSS_SELECTOR, css)
        state = lambda: element("#state").get_attribute("data-state")
        now_ns = lambda: int(float(element("#now").get_attribute("data-ns") or 0))
        rows = lambda mosi: driver.find_elements(By.CSS_SELECTOR, f'#spi-rows tr[data-mosi="{mosi}"]')

        viewport(driver, 1280, 720)
        driver.get(sim.url)
        wait.until(lambda d: state() == "running" and element("#control").text.startswith("you drive"))
        # The start-up banner on the console: the firmware runs, its receiver is on.
        wait.until(lambda d: "Press any key" in element("#terminal").text)
        wait.until(lambda d: driver.execute_script("return document.querySelector('#now').dataset.ns > 100e6"))

        # Push Load: the game starts (0x10 to the follower).
        ActionChains(driver).click(element("#button-load")).perform()
        wait.until(lambda d: rows("0x10"))
        assert "GAME_START" in rows("0x10")[0].text, rows("0x10")[0].text

        # The red team's beacon in view: aligned (0x01), and the eyes turn red.
        element("#beacon-red").click()
        wait.until(lambda d: rows("0x01"))
        assert "BEACON" in rows("0x01")[0].text
        wait.until(lambda d: element("#eye-left").get_attribute("data-colour") == "red")
        assert element("#eye-right").get_attribute("data-colour") == "red"

        # A key typed on the console is answered.
        element("#terminal").click()
        element("#terminal").send_keys("x")
        wait.until(lambda d: "sent no event" in element("#terminal").text)

        # Paused, virtual time stands still but for the steps.
        element("#pace-pause").click()
        wait.until(lambda d: state() == "paused")
        start = now_ns()
        element("#step-100ms").click()
        wait.until(lambda d: now_ns() >= start + 100_000_000 and state() == "paused")
        assert now_ns() < start + 100_001_000, (start, now_ns())
        start = now_ns()
        element("#step-1ms").click()
        wait.until(lambda d: now_ns() >= start + 1_000_000 and state() == "paused")
        assert now_ns() < start + 1_001_000, (start, now_ns())
        element("#show-queries").click()
        count = len(driver.find_elements(By.CSS_SELECTOR, "#spi-rows tr"))
        start = now_ns()
        element("#step-spi").click()
        wait.until(lambda d: len(driver.find_elements(By.CSS_SELECTOR, "#spi-rows tr")) > count and state() == "paused")
        last = driver.find_elements(By.CSS_SELECTOR, "#spi-rows tr")[-1]
        assert len(driver.find_elements(By.CSS_SELECTOR, "#spi-rows tr")) == count + 1
        # The query period is 100 ms: the step ends within a slice of the transfer's end.
        assert 0 < now_ns() - start <= 100_100_000, (start, now_ns(), last.text)

        # The screenshot: the eyes lit red where the page draws them.
        driver.execute_script("window.scrollTo(0, 0)")
        wait.until(lambda d: driver.execute_script("return window.scrollY") == 0)
        png_bytes = driver.get_screenshot_as_png()
        if args.screenshot:
            with open(args.screenshot, "wb") as out:
                out.write(png_bytes)
        png = png_pixels(png_bytes)
        for eye in ["#eye-left", "#eye-right"]:
            box = driver.execute_script(
                "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                "return [r.left + r.width / 2, r.top + r.height / 2, window.devicePixelRatio];", eye)
            r, g, b = pixel(png, box[0] * box[2], box[1] * box[2])
            assert 0 <= box[0] < png[0] and 0 <= box[1] < len(png[2]), (eye, box)
            assert r > 180 and g < 110 and b < 110, (eye, (r, g, b))
        # And the board around them is not red (the check can tell the two apart).
        box = driver.execute_script(
            "const r = document.querySelector('#board').getBoundingClientRect(); return [r.left + 30, r.top + r.height / 2];")
        r, g, b = pixel(png, box[0], box[1])
        assert not (r > 180 and g < 110), ("board", (r, g, b))

        # The run's files, as the page's links download them.
        def download(path):
            with urllib.request.urlopen(sim.url + path, timeout=LIMIT) as response:
                return response.read().decode()
        trace = download("trace.jsonl").splitlines()
        kinds = {json.loads(line)["kind"] for line in trace}
        assert {"console", "spi", "led", "button", "beacon", "key"} <= kinds, kinds
        assert download("run.vcd").startswith("$version leader-sim $end")
        assert "<svg" in download("picture.svg")[:200]

        # Saved as a scenario, the hand test replays and passes.
        with urllib.request.urlopen(sim.url + "scenario.yaml", timeout=LIMIT) as response:
            recorded = response.read().decode()
        for needed in ["press: load", "beacon: 3333 Hz", 'key: "x"', "spi: {mosi: 0x10}", "spi: {mosi: 0x01}",
                       "led: red", 'console: "sent no event"']:
            assert needed in recorded, (needed, recorded)
        with tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False) as out:
            out.write(recorded)
            scenario = out.name
        replay = [args.leader_sim, scenario, "--quiet"]
        replay += ["--image", args.image] if args.image else (["--firmware", args.firmware] if args.firmware else [])
        result = subprocess.run(replay, capture_output=True, text=True, timeout=600)
        os.unlink(scenario)
        assert result.returncode == 0, (result.returncode, result.stderr, recorded)

        # A scenario loaded from the page plays from power-on; its expectations are ticked
        # off as the run goes, all passed at its end.
        if args.scenario:
            element("#scenario-file").send_keys(os.path.abspath(args.scenario))
            wait.until(lambda d: element("#run-label").text.startswith(os.path.basename(args.scenario)))
            total = len(driver.find_elements(By.CSS_SELECTOR, "#expectations li"))
            assert total > 0
            element("#pace-max").click()
            wait.until(lambda d: state() == "ended")
            wait.until(lambda d: len(driver.find_elements(By.CSS_SELECTOR, "#expectations li.passed")) == total)
            assert element("#expect-tally").text == f"{total} passed, 0 failed, 0 open", element("#expect-tally").text
            if args.scenario_screenshot:
                driver.execute_script("window.scrollTo(0, 0)")
                wait.until(lambda d: driver.execute_script("return window.scrollY") == 0)
                driver.save_screenshot(args.scenario_screenshot)

        # On a phone's width the page is one column: nothing wider than the screen, the
        # board and the console in view one after the other.
        viewport(driver, 390, 844, mobile=True)
        wait.until(lambda d: driver.execute_script("return document.documentElement.scrollWidth") <= 390)
        widths = driver.execute_script(
            "return ['#board', '#terminal', '#spi', '#timeline'].map(s => document.querySelector(s).getBoundingClientRect().width)")
        assert all(100 < w <= 390 for w in widths), widths
        viewport(driver, 1280, 720)

        # The page's console shows no error of its own.
        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        assert not errors, errors
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        status = sim.stop()
    # Ctrl-C before the end of the idle board's run: 130, with the summary all the same;
    # after the loaded scenario's end, its expectations decide.
    report = "".join(sim.stderr)
    assert "simulated:" in report, report
    if args.scenario:
        assert status == 0 and re.search(r"expectations: \d+ passed, 0 failed", report), (status, report)
    else:
        assert status == 130, (status, report)
    print("web page test: passed")


if __name__ == "__main__":
    main()
