#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test, and nothing when
# they are all there (through sudo when not run as root); then the npm packages of the page
# tests, when package-lock.json is newer than what node_modules holds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin
  nlohmann-json3-dev zlib1g-dev libgtest-dev clang libclang-rt-14-dev
  # generators' JSON read fast (nlohmann reads what simdjson refuses)
  libsimdjson-dev
  # pictures: EXIF blocks (libexif), thumbnails (libvips)
  libexif-dev libvips-dev
  # the search index: SQLite with full-text search
  libsqlite3-dev
  # a window without a screen, for tests and benchmarks
  xvfb xauth fonts-dejavu-core fonts-noto-color-emoji dbus-daemon libgl1-mesa-dri
  # driving the real window
  webkit2gtk-driver xdotool x11-utils xclip nodejs
  # a real window manager for the test of the window's remembered size, place and maximizing
  openbox
  # artwork: packaging/art/render.sh draws the page's pictures from their SVG sources
  librsvg2-bin pngquant
  # page tests in a real browser
  chromium npm
  # the first paint benchmark watches the window's pixels change (X DAMAGE extension)
  libxdamage-dev
  # packaging: checking the desktop entry and AppStream record, the package's dependencies
  # (dpkg-shlibdeps); the demo library's pictures are measured with identify
  desktop-file-utils appstream dpkg-dev imagemagick
  # benchmark baselines: vipsthumbnail for thumbnails, Pillow for reading picture metadata,
  # geeqie (a picture viewer) for the big gallery
  libvips-tools python3-pil geeqie
  # the benchmarks read the screen's pixels back through shared memory (MIT-SHM)
  libxext-dev
  # tests: Xfce's thumbnail service (tumblerd), whose thumbnails the app must take as current
  # and which must take the app's (the test runs it on a private session bus)
  tumbler
)

missing=()
for package in "${packages[@]}"; do
  # A node and npm already on PATH (from elsewhere) serve as well as Debian's.
  if [ "$package" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  if [ "$package" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm records a finished install in node_modules/.package-lock.json. No browser download:
# the page tests drive Debian's chromium.
if [ ! -f package-lock.json ]; then
  npm install --no-audit --no-fund
elif [ ! node_modules/.package-lock.json -nt package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
