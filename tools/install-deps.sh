#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test, and nothing when
# they are all there. Through sudo when not run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin
  nlohmann-json3-dev zlib1g-dev libgtest-dev clang libclang-rt-14-dev
  # a window without a screen, for tests and benchmarks
  xvfb xauth fonts-dejavu-core dbus-daemon libgl1-mesa-dri
  # driving the real window
  webkit2gtk-driver xdotool x11-utils nodejs
)

missing=()
for package in "${packages[@]}"; do
  # A node already on PATH (from elsewhere) serves as well as Debian's.
  if [ "$package" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
