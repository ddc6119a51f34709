#!/usr/bin/env bash
# Installs what is needed, builds, and starts the fax program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Cache hits across checkouts in other folders (CI clones afresh each run).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target qv
exec ./build/app/qv
