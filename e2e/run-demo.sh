#!/bin/bash
# Starts the built program on the stand-in maker's site (builds nothing).
#
#   e2e/run-demo.sh [BUILD_DIR]      (default: build)
#
# With a DISPLAY the window opens there and the script waits until it is closed. Without one, the
# program runs under a private Xvfb, a screenshot is saved as BUILD_DIR/demo-screenshot.png and
# the window is closed again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
program=$build/velkrand_sarvex_e2e
[ -x "$program" ] || { echo "run-demo: $program not built" >&2; exit 1; }
# A free port for the stand-in site, handed to the program (SARVEX_E2E_PORT): demos of several
# checkouts do not collide.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

tmp=$(mktemp -d /tmp/sarvex-demo-XXXXXX)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/.local/share XDG_CACHE_HOME=$tmp/home/.cache \
       XDG_CONFIG_HOME=$tmp/home/.config XDG_RUNTIME_DIR=$tmp/runtime GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

/usr/bin/python3 "$here/site.py" --make-cert "$tmp/cert.pem" "$tmp/key.pem"
/usr/bin/python3 "$here/site.py" "$port" "$tmp/cert.pem" "$tmp/key.pem" > "$tmp/site.out" &
pids+=($!)
for _ in $(seq 900); do grep -q ready "$tmp/site.out" && break; sleep 0.1; done
grep -q ready "$tmp/site.out" || { echo "run-demo: the stand-in site did not start on port $port" >&2; exit 1; }
export SARVEX_TEST_SITE_CERT=$tmp/cert.pem SARVEX_E2E_PORT=$port
echo "stand-in site: https://127.0.0.1:$port/sarvex.php"

if [ -n "${DISPLAY:-}" ]; then
  "$program"
  exit $?
fi

# Xvfb takes a free display itself and writes its number once it accepts clients: no race with
# other X servers starting at the same time.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 900); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "run-demo: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$tmp/display")
"$program" &
app=$!
pids+=($app)
window=
for _ in $(seq 450); do
  window=$(xdotool search --onlyvisible --name '^Velkrand Sarvex$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "run-demo: no window appeared" >&2; exit 1; }
# The page reports its load event to the site; then give it a moment to paint.
for _ in $(seq 300); do grep -q '^loaded' "$tmp/site.out" && break; sleep 0.1; done
sleep 3
/usr/bin/python3 "$here/screenshot.py" "$build/demo-screenshot.png"
echo "screenshot: $build/demo-screenshot.png"
/usr/bin/python3 "$here/xclose.py" "$window"
wait "$app" && echo "the program exited with 0"
