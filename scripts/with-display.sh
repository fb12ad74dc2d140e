#!/usr/bin/env bash
# Runs a command with an X display and a tray host. With no DISPLAY it starts
# Xvfb (a screen of XVFB_SCREEN, 1920x1080 by default) and trayer for the
# command's lifetime.
set -euo pipefail

if [[ -n "${DISPLAY:-}" ]]; then exec "$@"; fi

xvfb_fd_file="$(mktemp)"
Xvfb -displayfd 1 -screen 0 "${XVFB_SCREEN:-1920x1080}x24" -nolisten tcp >"$xvfb_fd_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$xvfb_fd_file" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$xvfb_fd_file")"
rm -f "$xvfb_fd_file"

trayer --edge bottom --align right --widthtype request --height 32 --transparent false >/dev/null 2>&1 &
trayer_pid=$!
sleep 0.3

cleanup() { kill "$trayer_pid" "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
