#!/bin/sh
# Installs the front end's packages: `npm ci` when package-lock.json differs from the one the last
# install used. Build trees and the checks share ui/node_modules, so they take turns.
#   ui_install.sh <ui folder>
set -eu
cd "$1"
exec 9>.npm.lock
flock 9
if ! cmp -s package-lock.json node_modules/.brask-installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.brask-installed-lock
fi
