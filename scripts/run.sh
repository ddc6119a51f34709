#!/usr/bin/env bash
# Installs what building and running need, builds the programs and starts the fax
# program. An existing build tree is built as it is configured.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh scripts/packages.txt
# Cache hits across checkouts in other folders (CI clones afresh each run).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --target qv qfftool qv_program_folder
exec ./build/bin/qv
