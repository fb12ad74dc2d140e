#!/usr/bin/env bash
# Installs corvane-ui and the watchdog under /opt/Velmora, the watchdog's
# systemd unit, and the machine's installation type "Client" (unless the
# machine already has one), then enables and starts the unit.
#
# Usage: scripts/install.sh [--bin-dir DIR] [--root DIR]
#   --bin-dir DIR  where the built programs are (default: build/bin)
#   --root DIR     install below DIR instead of / and leave systemd alone
#                  (for staging a package)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin_dir="$root/build/bin"
dest=""

usage_error() {
  echo "install: $1" >&2
  sed -n '6s/^# //p' "$0" >&2
  exit 2
}

while (($#)); do
  case "$1" in
    --bin-dir|--root) (($# >= 2)) || usage_error "$1 needs a value" ;;&
    --bin-dir) bin_dir="$2"; shift 2 ;;
    --root) dest="$(realpath -m "$2")"; shift 2 ;;
    -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) usage_error "unknown argument: $1" ;;
  esac
done

if [[ -z "$dest" && "$(id -u)" != 0 ]]; then
  echo "install: run as root (or with --root DIR to stage)" >&2
  exit 1
fi
for program in corvane-ui watchdog; do
  if [[ ! -x "$bin_dir/$program" ]]; then
    echo "install: $bin_dir/$program is missing: build first (scripts/build.sh)" >&2
    exit 1
  fi
done

velmora="$dest/opt/Velmora"
unit_dir="$dest/etc/systemd/system"
installation_type="$dest/etc/velmora/registry/SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType"

install -d -m 0755 "$velmora"
install -m 0755 "$bin_dir/corvane-ui" "$velmora/corvane-ui"
install -m 0755 "$bin_dir/watchdog" "$velmora/watchdog"
install -D -m 0644 "$root/packaging/systemd/watchdog.service" "$unit_dir/watchdog.service"
if [[ -e "$installation_type" ]]; then
  echo "install: keeping the machine's installation type: $(cat "$installation_type")"
else
  install -D -m 0644 "$root/packaging/registry/SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType" \
    "$installation_type"
fi
echo "install: corvane-ui and watchdog ($("$velmora/watchdog" version)) are in $velmora"

if [[ -n "$dest" ]]; then
  exit 0
fi
if [[ ! -d /run/systemd/system ]]; then
  echo "install: systemd is not running here; enable the unit where it is: systemctl enable --now watchdog" >&2
  exit 0
fi
systemctl daemon-reload
systemctl enable watchdog.service
# A running watchdog keeps its old program until it is restarted.
systemctl restart watchdog.service
systemctl --no-pager --lines=0 status watchdog.service
