#!/usr/bin/env bash
# Renders the application icon from app_icon.svg: app_icon.png (256x256), app_icon.ico
# (16, 32, 48 and 256) and the smaller desktop-theme sizes under hicolor/. The outputs are
# committed, so the build itself needs neither tool.
set -euo pipefail
cd "$(dirname "$0")"

# rsvg-convert and icotool.
../../scripts/install-deps --only icons

render() {  # size output
  rsvg-convert --width "$1" --height "$1" --format png --output "$2" app_icon.svg
}

render 256 app_icon.png
# 256 is app_icon.png itself, installed as the theme's 256x256 entry.
for size in 16 32 48 64 128; do
  mkdir -p "hicolor/${size}x${size}"
  render "$size" "hicolor/${size}x${size}/setup-zelvo.png"
done

# The 256 image goes in as PNG, as Windows expects for that size; the small ones as bitmaps.
icotool --create --output app_icon.ico \
  hicolor/16x16/setup-zelvo.png hicolor/32x32/setup-zelvo.png hicolor/48x48/setup-zelvo.png \
  --raw=app_icon.png
