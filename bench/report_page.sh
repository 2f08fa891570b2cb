#!/usr/bin/env bash
# The report page's figures: its size for a 1,000-race run with 20 races to replay, the time headless
# Chromium takes to its first table, and the time of one step of the player.
#
#   bash bench/report_page.sh [BUILD_DIR] [RACES] [REPLAYS]
#
# BUILD_DIR holds bin/skitterun-race and the default lineup (default: build/release, else
# build/default). The page is opened through the browser's DevTools pipe, so that the timings are
# the page's own performance entries, not the browser's start.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
  build="$root/build/release"
  [ -x "$build/bin/skitterun-race" ] || build="$root/build/default"
fi
races=${2:-1000}
replays=${3:-20}
runner="$build/bin/skitterun-race"
[ -x "$runner" ] || { echo "no $runner: build first" >&2; exit 1; }
chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || { echo "chromium is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page="$work/report.html"

start=$(date +%s.%N)
"$runner" --brains "$build/bin" --generate "$races" --seed 1 --report "$page" \
  --report-races "1-$replays" --quiet >"$work/summary.txt"
end=$(date +%s.%N)
bytes=$(stat -c %s "$page")
embedded=$(grep -o 'class="player" data-replay=' "$page" | wc -l)
printf 'races: %s, replays in the page: %s\n' "$races" "$embedded"
printf 'page: %s bytes (%.2f MB), the run with its page %.1f s\n' "$bytes" \
  "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$end - $start" | bc -l)"

# The race to step through: the page's longest replay.
race=$(python3 - "$page" <<'EOF'
import json, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
best = max(((json.loads(m.group(2))["turns"], m.group(1))
            for m in re.finditer(r'<script type="application/json" id="replay-(\d+)">(.*?)</script>',
                                 page, re.S)), default=(0, "1"))
print(best[1])
EOF
)

python3 - "$chromium" "$page" "$race" <<'EOF'
import json, os, subprocess, sys

chromium, page, race = sys.argv[1], sys.argv[2], sys.argv[3]
# The browser reads commands on descriptor 3 and answers on 4.
to_browser_r, to_browser_w = os.pipe()
from_browser_r, from_browser_w = os.pipe()
profile = os.path.join(os.path.dirname(page), "profile")


def child():
    os.dup2(to_browser_r, 3)
    os.dup2(from_browser_w, 4)


browser = subprocess.Popen(
    [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
     "--user-data-dir=" + profile, "--force-device-scale-factor=1", "--remote-debugging-pipe",
     "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND"],
    preexec_fn=child, pass_fds=(3, 4), stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
os.close(to_browser_r)
os.close(from_browser_w)
reader = os.fdopen(from_browser_r, "rb")
pending = b""
next_id = 0


def message():
    global pending
    while b"\0" not in pending:
        chunk = reader.read1(65536)
        if not chunk:
            raise SystemExit("the browser went away")
        pending += chunk
    text, pending = pending.split(b"\0", 1)
    return json.loads(text)


def send(method, params=None, session=None):
    global next_id
    next_id += 1
    command = {"id": next_id, "method": method, "params": params or {}}
    if session:
        command["sessionId"] = session
    os.write(to_browser_w, json.dumps(command).encode() + b"\0")
    while True:
        answer = message()
        if answer.get("id") == next_id:
            if "error" in answer:
                raise SystemExit(method + ": " + json.dumps(answer["error"]))
            return answer["result"]


def wait_for(event, session):
    while True:
        got = message()
        if got.get("method") == event and got.get("sessionId") == session:
            return got


target = send("Target.createTarget", {"url": "about:blank"})["targetId"]
session = send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
send("Page.enable", session=session)
send("Emulation.setDeviceMetricsOverride",
     {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False}, session=session)
send("Page.navigate", {"url": "file://" + page + "#race=" + race}, session=session)
wait_for("Page.loadEventFired", session)
probe = """(async () => {
  const mark = performance.getEntriesByName('tables')[0];
  const paint = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint');
  const loaded = performance.now();
  await window.skitterunReady;
  const ready = performance.now() - loaded;
  const player = window.skitterunPlayers[%s];
  const steps = [];
  player.show(0);
  for (let turn = 1; turn <= Math.min(player.replay.turns, 400); ++turn) {
    const t = performance.now();
    player.show(turn);
    steps.push(performance.now() - t);
  }
  player.trails = true;
  player.marks = [true, true, true, true, true, true];
  // Switching the marks on lays out each canvas's checkpoints once.
  let t = performance.now();
  player.show(player.replay.turns);
  const switched = performance.now() - t;
  const full = [];
  for (let turn = player.replay.turns; turn > Math.max(0, player.replay.turns - 200); --turn) {
    const t = performance.now();
    player.show(turn);
    full.push(performance.now() - t);
  }
  const mean = a => a.reduce((x, y) => x + y, 0) / Math.max(1, a.length);
  return JSON.stringify({tables: mark.startTime, paint: paint ? paint.startTime : null, ready,
    turns: player.replay.turns, step: mean(steps), stepMost: Math.max(...steps),
    full: mean(full), fullMost: Math.max(...full), switched});
})()""" % race
result = send("Runtime.evaluate", {"expression": probe, "awaitPromise": True, "returnByValue": True},
              session=session)
figures = json.loads(result["result"]["value"])
print("first table: script reached at %.0f ms, first paint %s ms after the start of navigation"
      % (figures["tables"], "%.0f" % figures["paint"] if figures["paint"] is not None else "-"))
print("player of race %s (%d turns) ready %.0f ms after the load event" %
      (race, figures["turns"], figures["ready"]))
print("trails and all six canvases switched on: %.1f ms" % figures["switched"])
print("step forward: mean %.2f ms, most %.2f ms; with trails and all marks, backwards: mean %.2f ms, "
      "most %.2f ms" % (figures["step"], figures["stepMost"], figures["full"], figures["fullMost"]))
try:
    send("Browser.close")
except SystemExit:
    pass
browser.wait(timeout=10)
EOF
