#!/bin/sh
# Builds the web front end into a build tree's folder: its packages first (ui_install.sh), then
# the type check and the Vite build.
#   ui_build.sh <ui folder> <output folder> <stamp file>
# Build trees share ui/node_modules, so they take turns.
set -eu
ui=$1
out=$2
stamp=$3
sh "$(dirname "$0")/ui_install.sh" "$ui"
cd "$ui"
exec 9>.npm.lock
flock 9
BRASK_UI_OUT_DIR=$out npm run --silent build
touch "$stamp"
