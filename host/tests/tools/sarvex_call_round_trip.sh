#!/bin/sh
# sarvex_call_round_trip.sh EMULATOR SARVEX_CALL: writes a file through sarvex-call, reads it
# back, checks exit codes (0 for command errors, 2 for usage errors). EMULATOR may be empty.
set -u
emulator=$1 tool=$2
dir=$(mktemp -d /tmp/sarvex-call-XXXXXX)
trap 'rm -rf "$dir"' EXIT
if [ -n "$emulator" ]; then path="Z:$dir/t.md"; else path="$dir/t.md"; fi  # Windows takes / too
call() { $emulator "$tool" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }

out=$(call write_text_file "{\"path\":\"$path\",\"content\":\"é\\\"\\n\"}") || fail "exit code $?"
[ "$out" = "ok null" ] || fail "write: $out"
[ "$(od -An -c "$dir/t.md" | tr -s ' ')" = ' 303 251 " \n' ] || fail "bytes: $(od -An -c "$dir/t.md")"
out=$(call read_text_file "{\"path\":\"$path\"}") || fail "exit code $?"
[ "$out" = 'ok "é\"\n"' ] || fail "read: $out"
out=$(call read_text_file "{\"path\":\"$path.missing\"}") || fail "a command error must exit 0"
case "$out" in "err \""*"(os error 2)\"") ;; *) fail "missing file: $out" ;; esac
call --bogus >/dev/null 2>&1; status=$?
[ $status = 2 ] || fail "usage error exited $status"
call read_text_file "{not json" >/dev/null 2>&1; status=$?
[ $status = 2 ] || fail "bad ARGS_JSON exited $status"
echo "sarvex-call round trip passed"
