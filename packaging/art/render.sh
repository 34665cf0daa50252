#!/usr/bin/env bash
# Draws the page's pictures from their SVG sources: ui/mascot.png (500 x 500) and
# ui/logo.png (128 x 128), both from mascot.svg, quantised to an 8-bit palette with alpha
# so that they stay small inside the executable. The PNGs are committed; run this after
# changing the drawing. Needs rsvg-convert and pngquant (tools/install-deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../../ui"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { # source size output
  rsvg-convert --width "$2" --height "$2" --keep-aspect-ratio "$here/$1" --output "$work/$3"
  pngquant --force --strip --speed 1 --quality 80-100 --output "$ui/$3" -- "$work/$3"
}

render mascot.svg 500 mascot.png
render mascot.svg 128 logo.png
