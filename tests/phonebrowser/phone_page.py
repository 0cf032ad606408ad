"""The phone's page in a real headless Chromium, on the real remote server over loopback with
the tests' fake workspace behind it (PhonePageHost): pairing from the QR code's link, an
approval and a typed prompt reaching the workspace, the offline banner while the server is
away, a new token unpairing the page (its next request is a 401) and pairing it again, and a
phone-sized screenshot.

Usage: phone_page.py HOST_PROGRAM
Every wait is on a condition of the page or a line of the host, with a deadline."""

import json
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

DEADLINE = 30
WIDTH, HEIGHT = 390, 844


class Host:
    """The server program, its lines read on a thread of their own."""

    def __init__(self, program, env):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(json.loads(line))
        self.lines.put(None)

    def tell(self, word):
        self.process.stdin.write(word + "\n")
        self.process.stdin.flush()

    def expect(self, key):
        """The next line that has the key; fails on an error line, the end, or the deadline."""
        while True:
            try:
                line = self.lines.get(timeout=DEADLINE)
            except queue.Empty:
                raise AssertionError(f"the host said no {key!r} in {DEADLINE} s")
            if line is None:
                raise AssertionError(f"the host ended before saying {key!r}")
            if "error" in line:
                raise AssertionError(f"the host: {line['error']}")
            if key in line:
                return line[key] if key != "port" else line

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                return self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise AssertionError("the host did not end at the end of its input")
        return self.process.returncode


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG"
    return struct.unpack(">II", head[16:24])


def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    options.add_argument("--headless=new")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")   # Chromium's sandbox refuses to run as root
    options.add_argument("--user-data-dir=" + os.path.join(folder, "profile"))
    options.add_argument("--disable-gpu")
    options.add_argument("--disable-dev-shm-usage")
    options.add_argument("--no-first-run")
    options.add_argument("--password-store=basic")
    # A phone's screen: the page lays itself out for 390 x 844 CSS pixels at one pixel each.
    options.add_experimental_option("mobileEmulation", {
        "deviceMetrics": {"width": WIDTH, "height": HEIGHT, "pixelRatio": 1.0},
        "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
                     "Chrome/120.0 Mobile Safari/537.36",
    })
    # The browser's own files stay in the test's folder.
    env = dict(os.environ, HOME=os.path.join(folder, "home"), TMPDIR=folder,
               XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_CACHE_HOME=os.path.join(folder, "cache"))
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver",
                      log_path=os.path.join(folder, "chromedriver.log"), env=env)
    return webdriver.Chrome(service=service, options=options)


def run(program, folder, shots):
    host = Host(program, dict(os.environ, TMPDIR=folder))
    driver = None
    try:
        first = host.expect("port")
        port, token = first["port"], first["token"]
        origin = f"http://127.0.0.1:{port}"
        driver = browser(folder)
        wait = WebDriverWait(driver, DEADLINE, ignored_exceptions=[StaleElementReferenceException])
        js = driver.execute_script

        # Pairing: the QR code's link carries the token after "#t=".
        driver.get(f"{origin}/#t={token}")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, ".card")) == 2)
        assert js("return location.hash") == "", "the token stays in the address"
        assert js("return localStorage.getItem('kavrit.token')") == token
        assert driver.find_element(By.CSS_SELECTOR, ".card .t1").text == "Fix the login form", \
            "the waiting session is not first"
        assert driver.find_element(By.ID, "lp").text == "Session (5 h) 77%"
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".tl"))

        # Approve, then type a prompt as a person would.
        driver.find_element(By.CSS_SELECTOR, "[data-a=approve][data-s=S1]").click()
        assert host.expect("command") == {"action": "approve", "session": "S1"}
        prompt = "[data-a=prompt][data-s=S1]"
        wait.until(lambda d: d.find_element(By.CSS_SELECTOR, prompt).is_enabled())

        def typed(d):
            field = d.find_element(By.CSS_SELECTOR, "input[data-d=S1]")
            field.clear()
            field.send_keys("  and lint it ")
            return field.get_attribute("value") == "  and lint it "
        wait.until(typed)
        driver.find_element(By.CSS_SELECTOR, prompt).click()
        assert host.expect("command") == {"action": "prompt", "session": "S1", "text": "and lint it"}

        wait.until(lambda d: d.find_element(By.CSS_SELECTOR, prompt).is_enabled())
        shot = os.path.join(shots, "remote-page-chromium-390x844.png")
        assert driver.save_screenshot(shot), "no screenshot"
        assert png_size(shot) == (WIDTH, HEIGHT), f"the screenshot is {png_size(shot)}"

        # The server away: the banner; back on the same port: it goes.
        banner_shown = "return !document.getElementById('bn').hidden"
        host.tell("stop")
        host.expect("stopped")
        wait.until(lambda d: js(banner_shown))
        host.tell("start")
        assert host.expect("port")["port"] == port, "the server came back on another port"
        wait.until(lambda d: not js(banner_shown))

        # A new token: the page's next request is refused and it unpairs; the new link pairs it.
        host.tell("regenerate")
        renewed = host.expect("port")["token"]
        assert renewed != token
        wait.until(lambda d: d.find_element(By.ID, "pair").is_displayed())
        assert js("return localStorage.getItem('kavrit.token')") is None
        assert not driver.find_elements(By.CSS_SELECTOR, ".card")
        # The new code opens in a fresh page: from the page itself, only the fragment would
        # change, and the page reads it when it loads.
        driver.get("about:blank")
        driver.get(f"{origin}/#t={renewed}")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, ".card")) == 2)
        assert js("return localStorage.getItem('kavrit.token')") == renewed
    finally:
        if driver is not None:
            driver.quit()
        code = host.close()
    assert code == 0, f"the host ended with {code}"


def main():
    program = sys.argv[1]
    shots = os.environ.get("KAVRIT_SCREENSHOT_DIR") or os.path.join(os.getcwd(), "screenshots")
    os.makedirs(shots, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="kavrit-phone-page-")
    try:
        run(program, folder, shots)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("phone page: paired, approved, prompted, offline banner, 401 unpairs, paired again")


if __name__ == "__main__":
    main()
