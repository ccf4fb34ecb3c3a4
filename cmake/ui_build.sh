#!/bin/sh
# Builds the web front end into a build tree's folder: `npm ci` first when package-lock.json
# differs from the one the last install used, then the type check and the Vite build.
#   ui_build.sh <ui folder> <output folder> <stamp file>
# Build trees share ui/node_modules, so they take turns.
set -eu
ui=$1
out=$2
stamp=$3
cd "$ui"
exec 9>"$ui/.npm.lock"
flock 9
if ! cmp -s package-lock.json node_modules/.brask-installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.brask-installed-lock
fi
BRASK_UI_OUT_DIR=$out npm run --silent build
touch "$stamp"
