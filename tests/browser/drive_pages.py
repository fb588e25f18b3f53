#!/usr/bin/env python3
"""Opens the saved map pages in headless Chromium through chromedriver (the
WebDriver protocol over HTTP, Python's standard library only) and checks
them from the page's DOM: every node's cell is drawn with its view's colour,
the page loaded nothing from outside, the pointer over each cell's centre
shows that node's lines, and the view menu recolours the cells. Takes
screenshots of each page: as opened, with the pointer over a cell, and in
another view with the node numbers and the cluster borders shown.

    python3 tests/browser/drive_pages.py OUTPUT_DIRECTORY

OUTPUT_DIRECTORY holds the pages and their JSON made by make_pages.R; the
screenshots are written there. Exits with status 1 when a check fails.
"""
import base64
import glob
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class Driver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None):
        url = self.base + path
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(url, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read().decode("utf-8"))["value"]
        except urllib.error.HTTPError as error:
            raise RuntimeError("%s %s: %s" % (method, path, error.read().decode("utf-8")))

    def start(self, profile):
        options = {"binary": shutil.which("chromium") or "/usr/bin/chromium",
                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                            "--disable-dev-shm-usage", "--hide-scrollbars",
                            "--window-size=1100,760", "--user-data-dir=" + profile]}
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = value["sessionId"]

    def s(self, path, method="POST", body=None):
        return self.call(method, "/session/%s%s" % (self.session, path),
                         {} if body is None and method == "POST" else body)

    def run(self, script, *args):
        return self.s("/execute/sync", body={"script": script, "args": list(args)})

    def find(self, css):
        return self.s("/element", body={"using": "css selector", "value": css})[ELEMENT]

    def hover(self, element):
        self.s("/actions", body={"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "x": 0, "y": 0,
                         "origin": {ELEMENT: element}}]}]})

    def click(self, element):
        self.s("/element/%s/click" % element)

    def screenshot(self, file):
        with open(file, "wb") as out:
            out.write(base64.b64decode(self.s("/screenshot", method="GET")))

    def quit(self):
        if self.session:
            self.s("", method="DELETE")
            self.session = None


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def wait_ready(driver, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if driver.call("GET", "/status")["ready"]:
                return
        except (OSError, RuntimeError):
            pass
        time.sleep(0.2)
    raise RuntimeError("chromedriver did not start")


CELLS = """
return Array.prototype.map.call(document.querySelectorAll("polygon.qm-cell"), function (p) {
  var box = p.getBoundingClientRect();
  return {node: Number(p.getAttribute("data-node")), fill: p.getAttribute("fill"),
          width: box.width, height: box.height,
          corners: p.getAttribute("points").split(" ").length};
});"""

TIP = """
var tip = document.querySelector(".qm-tip");
return {shown: getComputedStyle(tip).display !== "none",
        node: tip.getAttribute("data-node"), text: tip.innerText};"""


class Checks:
    def __init__(self):
        self.failures = 0
        self.passed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failures += 1
            print("FAIL: " + what)


def view_of(expected, view_id):
    return next(v for v in expected["views"] if v["id"] == view_id)


def check_fills(checks, name, cells, view):
    fills = {c["node"]: (c["fill"] or "").lower() for c in cells}
    wrong = [i + 1 for i, colour in enumerate(view["fill"]) if fills.get(i + 1) != colour.lower()]
    checks.check(not wrong, "%s: view %s colours nodes %s wrongly" % (name, view["id"], wrong[:10]))


def expected_tip(expected, view, node):
    lines = expected["info"][node - 1]
    return [lines[0], "%s (this view): %s" % (view["title"], view["text"][node - 1])] + lines[1:]


def check_page(driver, checks, expected, out):
    name = expected["name"]
    driver.s("/url", body={"url": "file://" + expected["file"]})
    end = time.time() + 20
    cells = []
    while time.time() < end:
        cells = driver.run(CELLS)
        if len(cells) == expected["nodes"]:
            break
        time.sleep(0.1)
    n = expected["nodes"]
    corners = 6 if expected["topology"] == "hexagonal" else 4
    checks.check(sorted(c["node"] for c in cells) == list(range(1, n + 1)),
                 "%s: %d cells drawn for %d nodes" % (name, len(cells), n))
    # Each cell is at least a few pixels across on screen, with its corners.
    checks.check(all(c["width"] > 5 and c["height"] > 5 and c["corners"] == corners
                     for c in cells), "%s: a cell is empty or misshapen" % name)
    loaded = driver.run("return performance.getEntriesByType('resource').map("
                        "function (e) { return e.name; });")
    checks.check(loaded == [], "%s: the page loaded %s" % (name, loaded))
    checks.check(driver.run("return document.querySelector('.qm-root').getAttribute("
                            "'data-view');") == expected["view"],
                 "%s: the page does not open on view %s" % (name, expected["view"]))
    view = view_of(expected, expected["view"])
    check_fills(checks, name, cells, view)
    driver.screenshot(os.path.join(out, name + ".png"))

    # The pointer on each cell's centre shows that node's lines.
    wrong = []
    for node in range(1, n + 1):
        driver.hover(driver.find('polygon.qm-cell[data-node="%d"]' % node))
        tip = driver.run(TIP)
        if not (tip["shown"] and tip["node"] == str(node) and
                tip["text"].split("\n") == expected_tip(expected, view, node)):
            wrong.append((node, tip))
    checks.check(not wrong, "%s: the pointer over %d cells showed the wrong text, first: %s"
                 % (name, len(wrong), wrong[:1]))
    busiest = max(range(1, n + 1), key=lambda i: int(view_of(expected, "counts")["text"][i - 1]))
    driver.hover(driver.find('polygon.qm-cell[data-node="%d"]' % busiest))
    driver.screenshot(os.path.join(out, name + "-hover.png"))

    # Another view from the menu, with the node numbers and cluster borders on.
    other = view_of(expected, expected["switch_to"])
    driver.click(driver.find('select.qm-view option[value="%s"]' % other["id"]))
    driver.click(driver.find("input.qm-numbers-toggle"))
    # The cluster borders show on the clusters view, and on others when ticked.
    if expected["borders"] > 0 and other["id"] != "clusters":
        driver.click(driver.find("input.qm-borders-toggle"))
    check_fills(checks, name, driver.run(CELLS), other)
    legend = driver.run("return document.querySelector('.qm-legend-title').textContent;")
    checks.check(legend == other["title"], "%s: legend titled %r after switching to %s"
                 % (name, legend, other["id"]))
    numbers = driver.run("var g = document.querySelector('.qm-numbers');"
                         "return {display: g.getAttribute('display'), texts: Array.prototype"
                         ".map.call(g.querySelectorAll('text'), function (t) {"
                         "return t.textContent; })};")
    checks.check(numbers["display"] == "inline" and
                 sorted(numbers["texts"], key=int) == [str(i) for i in range(1, n + 1)],
                 "%s: node numbers not shown" % name)
    borders = driver.run("var g = document.querySelector('.qm-borders');"
                         "return {display: g.getAttribute('display'),"
                         "lines: g.querySelectorAll('line').length};")
    checks.check(borders["lines"] == expected["borders"] and
                 borders["display"] == ("inline" if expected["borders"] > 0 else "none"),
                 "%s: cluster borders %s, expected %d" % (name, borders, expected["borders"]))
    driver.hover(driver.find('polygon.qm-cell[data-node="1"]'))
    tip = driver.run(TIP)
    checks.check(tip["text"].split("\n") == expected_tip(expected, other, 1),
                 "%s: after switching, node 1 shows %r" % (name, tip["text"]))
    driver.run("document.querySelector('.qm-cells').dispatchEvent("
               "new MouseEvent('mouseleave'));")
    driver.screenshot(os.path.join(out, name + "-" + other["id"].replace(":", "-") + ".png"))
    check_rows_view(driver, checks, expected, out)
    print("%s: %d cells, hovered every cell, switched to %s, rows on %s"
          % (name, n, other["id"], expected["rows_view"]))


ROWS = """
var g = document.querySelector('.qm-rows');
return {display: g.getAttribute('display'),
        points: Array.prototype.map.call(g.querySelectorAll('circle.qm-row'), function (c) {
          var box = c.getBoundingClientRect();
          return {row: Number(c.getAttribute('data-row')), fill: c.getAttribute('fill'),
                  width: box.width};
        }),
        codes: document.querySelectorAll('.qm-codes polygon.qm-code').length,
        codes_display: document.querySelector('.qm-codes').getAttribute('display')};"""


def check_rows_view(driver, checks, expected, out):
    """The rows as points: on the mapping view by themselves, on another view
    when "rows" is ticked; each point in its row's colour, and the pointer
    over it shows the row's number, label, node and class. A view that draws
    inside the cells (the codes) draws all its shapes."""
    name = expected["name"]
    view = view_of(expected, expected["rows_view"])
    rows = expected["rows"]
    driver.click(driver.find('select.qm-view option[value="%s"]' % view["id"]))
    if view["kind"] != "mapping":
        driver.click(driver.find("input.qm-rows-toggle"))
    drawn = driver.run(ROWS)
    checks.check(drawn["display"] == "inline", "%s: rows not shown on %s" % (name, view["id"]))
    checks.check([p["row"] for p in drawn["points"]] == rows["row"],
                 "%s: %d points drawn for %d rows" % (name, len(drawn["points"]), len(rows["row"])))
    checks.check(all(p["fill"].lower() == c.lower() and p["width"] > 1
                     for p, c in zip(drawn["points"], rows["colour"])),
                 "%s: a row's point is missing or in the wrong colour" % name)
    checks.check(drawn["codes"] == view["shapes"] and
                 drawn["codes_display"] == ("inline" if view["shapes"] else "none"),
                 "%s: %d shapes drawn on %s, expected %d"
                 % (name, drawn["codes"], view["id"], view["shapes"]))
    # Over the rows the node numbers stand at the cells' top, small.
    lifted = driver.run("var g = document.querySelector('.qm-numbers');"
                        "var t = g.querySelector('text').getBoundingClientRect();"
                        "var c = document.querySelector('polygon.qm-cell[data-node=\"1\"]')"
                        ".getBoundingClientRect();"
                        "return {top: g.getAttribute('class').indexOf('qm-numbers-top') >= 0,"
                        "above: t.top + t.height / 2 < c.top + 0.2 * c.height,"
                        "small: t.height < 0.3 * c.height};")
    checks.check(lifted["top"] and lifted["above"] and lifted["small"],
                 "%s: node numbers not at the cells' top over the rows: %s" % (name, lifted))
    wrong = []
    for k, row in enumerate(rows["row"]):
        driver.hover(driver.find('circle.qm-row[data-row="%d"]' % row))
        tip = driver.run(TIP + "")
        lines = [rows["head"][k], "node %d" % rows["node"][k]]
        if rows.get("class"):
            lines.append("class: " + rows["class"][k])
        shown = driver.run("return document.querySelector('.qm-tip').getAttribute('data-row');")
        if not (tip["shown"] and shown == str(row) and tip["text"].split("\n") == lines):
            wrong.append((row, tip))
    checks.check(not wrong, "%s: the pointer over %d rows showed the wrong text, first: %s"
                 % (name, len(wrong), wrong[:1]))
    driver.screenshot(os.path.join(out, name + "-rows-hover.png"))
    driver.run("document.querySelector('.qm-rows').dispatchEvent("
               "new MouseEvent('mouseleave'));")
    driver.screenshot(os.path.join(out, name + "-rows-" + view["id"].replace(":", "-") + ".png"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: python3 tests/browser/drive_pages.py OUTPUT_DIRECTORY")
    out = os.path.abspath(sys.argv[1])
    pages = sorted(glob.glob(os.path.join(out, "*.json")))
    if not pages:
        sys.exit("no pages in " + out)
    port = free_port()
    profile = tempfile.mkdtemp(prefix="quillane-chromium-")
    log = open(os.path.join(out, "chromedriver.log"), "w")
    server = subprocess.Popen([shutil.which("chromedriver") or "/usr/bin/chromedriver",
                               "--port=%d" % port], stdout=log, stderr=subprocess.STDOUT)
    driver = Driver(port)
    checks = Checks()
    try:
        wait_ready(driver)
        driver.start(profile)
        for file in pages:
            with open(file, encoding="utf-8") as f:
                check_page(driver, checks, json.load(f), out)
    finally:
        try:
            driver.quit()
        finally:
            server.terminate()
            server.wait(timeout=20)
            log.close()
            shutil.rmtree(profile, ignore_errors=True)
    print("browser: %d checks passed, %d failed; screenshots in %s"
          % (checks.passed, checks.failures, out))
    sys.exit(1 if checks.failures else 0)


if __name__ == "__main__":
    main()
