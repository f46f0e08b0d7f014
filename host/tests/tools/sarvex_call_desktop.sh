#!/bin/sh
# sarvex_call_desktop.sh EMULATOR SARVEX_CALL: a command that changes the user's desktop settings
# (associate_files) runs from the shell only with --change-desktop. Without it: usage error, and
# nothing written; with it, the associations are made. EMULATOR may be empty. The desktop is the XDG
# folders of a scratch home; under Wine the registry of the run's prefix is the associations unit
# test's to check, so the run with the flag is left to it.
set -u
emulator=$1 tool=$2
dir=$(mktemp -d /tmp/sarvex-call-desktop-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config"
fail() { echo "FAIL: $*"; exit 1; }

for args in "associate_files" "associate_files {}" "--origin local associate_files {}"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  $emulator "$tool" $args >"$dir/out" 2>"$dir/err"; status=$?
  [ $status = 2 ] || fail "'$args' without --change-desktop exited $status: $(cat "$dir/out")"
  [ ! -s "$dir/out" ] || fail "'$args' without --change-desktop answered: $(cat "$dir/out")"
  grep -q -- "--change-desktop" "$dir/err" || fail "'$args': the refusal does not name the flag: $(cat "$dir/err")"
  written=$(find "$dir" -mindepth 1 ! -name out ! -name err)
  [ -z "$written" ] || fail "'$args' without --change-desktop wrote: $written"
done

if [ -z "$emulator" ]; then
  out=$("$tool" --change-desktop associate_files '{}') || fail "exit code $?"
  case "$out" in "ok \""*) ;; *) fail "with --change-desktop: $out" ;; esac
  [ -f "$XDG_DATA_HOME/applications/sarvex-call.desktop" ] || fail "no desktop entry: $(find "$dir")"
  [ -f "$XDG_CONFIG_HOME/mimeapps.list" ] || fail "no mimeapps.list: $(find "$dir")"
fi
echo "sarvex-call desktop flag passed"
