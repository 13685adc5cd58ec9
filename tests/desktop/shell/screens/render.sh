#!/bin/sh
# Renders the window's root and the shell's dialogs to PNGs under Xvfb with the real Qt Quick
# renderer:
#   tests/desktop/shell/screens/render.sh <build directory> <output directory>
set -eu
build=${1:?build directory}
out=${2:?output directory}
mkdir -p "$out"
QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=rhi xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tests/tandrel_shell_screenshots" "$out"
