#!/usr/bin/env bash
# Installs every Debian and npm package that the build and the tests need.
# Idempotent; safe to run as root or as a user with sudo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sudo_cmd=()
if [[ "$(id -u)" != 0 ]]; then sudo_cmd=(sudo); fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # corvane-ui and watchdog
  libasio-dev libnghttp2-dev nlohmann-json3-dev libfmt-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libbrotli-dev libcurl4-openssl-dev libssl-dev libcli11-dev libsystemd-dev
  # tests
  googletest libgtest-dev libgmock-dev libbenchmark-dev libgrpc++-dev libprotobuf-dev
  protobuf-compiler protobuf-compiler-grpc xvfb xauth trayer xdotool x11-utils x11-xserver-utils imagemagick
  dbus dbus-x11 fonts-dejavu-core chromium osslsigncode openssl procps
)

if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f "$root/ui/package.json" ]]; then
  cd "$root/ui"
  if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules ]]; then
    npm ci --no-audit --no-fund
  fi
fi
