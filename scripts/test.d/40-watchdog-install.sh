#!/usr/bin/env bash
# Stages scripts/install.sh below a scratch folder (never against this
# machine's systemd) and checks what it put where.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
stage="$(mktemp -d)"
bins="$(mktemp -d)"
trap 'rm -rf "$stage" "$bins"' EXIT

# The installed corvane-ui is whatever the build made; a stand-in does when
# this build has none.
cp "$root/build/bin/watchdog" "$bins/watchdog"
if [[ -x "$root/build/bin/corvane-ui" ]]; then cp "$root/build/bin/corvane-ui" "$bins/"; else cp /bin/true "$bins/corvane-ui"; fi

fail() { echo "watchdog install: $*" >&2; exit 1; }

# An option without its value is a usage error, whatever comes before it.
for args in "--bin-dir" "--root" "--root $stage --bin-dir" "--bin-dir $bins --root"; do
  status=0
  # shellcheck disable=SC2086 # the words of each case are meant to split
  message="$("$root/scripts/install.sh" $args 2>&1)" || status=$?
  [[ $status == 2 ]] || fail "install $args: status $status, not 2: $message"
  [[ "$message" == *"needs a value"*$'\n'"Usage: scripts/install.sh "* ]] || fail "install $args: $message"
done
[[ -z "$(ls -A "$stage")" ]] || fail "a usage error installed something"

"$root/scripts/install.sh" --bin-dir "$bins" --root "$stage"

[[ -x "$stage/opt/Velmora/watchdog" ]] || fail "no watchdog in /opt/Velmora"
[[ -x "$stage/opt/Velmora/corvane-ui" ]] || fail "no corvane-ui in /opt/Velmora"
unit="$stage/etc/systemd/system/watchdog.service"
for line in "Description=Tray Watchdog Service" "Type=notify" "Environment=PROGRAMFILES=/opt" \
            "ExecStart=/opt/Velmora/watchdog" "KillMode=process"; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
value="$stage/etc/velmora/registry/SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType"
[[ "$(cat "$value")" == "sz:Client" ]] || fail "InstallationType is not sz:Client"

# An administrator's installation type stays as it is.
printf 'sz:Server Core\n' > "$value"
"$root/scripts/install.sh" --bin-dir "$bins" --root "$stage" >/dev/null
[[ "$(cat "$value")" == "sz:Server Core" ]] || fail "install overwrote the machine's installation type"

"$stage/opt/Velmora/watchdog" version | grep -qE '^0\.0\.0/[0-9a-f]{7}$' || fail "the installed watchdog's version"
echo "watchdog install: ok"
