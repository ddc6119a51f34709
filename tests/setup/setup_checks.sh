#!/usr/bin/env bash
# setup_checks.sh SOURCE BUILD: fails with a line per fault found.
set -uo pipefail
src=$1
build=$2
scratch=$(mktemp -d "$build/test-tmp/setup-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
faults=0
fault() {
  echo "FAULT: $*"
  faults=$((faults + 1))
}
list() { grep -v -E '^\s*(#|$)' "$1"; }

# The run-time list holds no test peer; the lists do not overlap.
for p in libgtest-dev libgmock-dev libbenchmark-dev imagemagick efax libspandsp-dev xvfb \
  libreoffice-calc-nogui poppler-utils clang desktop-file-utils; do
  list "$src/scripts/packages.txt" | grep -qx "$p" && fault "packages.txt holds the test peer $p"
  list "$src/scripts/packages-test.txt" | grep -qx "$p" || fault "packages-test.txt lacks $p"
done
both=$(comm -12 <(list "$src/scripts/packages.txt" | sort) <(list "$src/scripts/packages-test.txt" | sort))
[ -z "$both" ] || fault "in both lists: $both"

# run.sh installs the run-time list only, keeps an existing build tree's configuration
# and builds both programs the README names; test.sh installs both lists.
grep -q 'install-deps.sh scripts/packages.txt$' "$src/scripts/run.sh" || fault "run.sh installs more than packages.txt"
grep -q 'if \[ ! -f build/CMakeCache.txt \]' "$src/scripts/run.sh" || fault "run.sh reconfigures an existing build"
grep -q -- '--target qv qfftool' "$src/scripts/run.sh" || fault "run.sh does not build qv and qfftool"
grep -q 'install-deps.sh scripts/packages.txt scripts/packages-test.txt' "$src/scripts/test.sh" || fault "test.sh does not install both lists"

# Without the test frameworks the programs still configure.
if ! cmake -S "$src" -B "$scratch/bare" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/bare.log" 2>&1; then
  fault "configuring without GoogleTest and Google Benchmark failed:"
  tail -5 "$scratch/bare.log"
else
  targets=$(cmake --build "$scratch/bare" --target help 2>/dev/null)
  for t in qv qfftool; do
    grep -q "^$t:" <<<"$targets" || fault "no target $t without the test packages"
  done
fi

# The README names only folders that exist; build folders (.gitignore) are made by
# a build, and a clone need not have one.
for d in $(grep -o '`[a-z_]*/`' "$src/README.md" | tr -d '`' | sort -u); do
  [[ $d == build* ]] && continue
  [ -d "$src/$d" ] || fault "README names the missing folder $d"
done

# Desktop entry and install.
desktop-file-validate "$src/resources/desktop/quorvafax.desktop" || fault "desktop entry does not validate"
if cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1; then
  for f in bin/qv bin/qfftool libexec/quorvafax/qfftool-qt share/applications/quorvafax.desktop \
    share/icons/hicolor/scalable/apps/quorvafax.svg share/icons/hicolor/256x256/apps/quorvafax.png; do
    [ -e "$scratch/prefix/$f" ] || fault "install lacks $f"
  done
  [ -x "$scratch/prefix/bin/qfftool" ] && ! "$scratch/prefix/bin/qfftool" >/dev/null 2>&1 ||
    fault "the installed qfftool does not run"
  # view without a file: the usage, from the Qt part the installed tool starts
  "$scratch/prefix/bin/qfftool" view >/dev/null 2>&1
  [ $? -eq 2 ] || fault "the installed qfftool does not start its Qt part"
else
  fault "cmake --install failed"
  tail -5 "$scratch/install.log"
fi

echo "$faults fault(s)"
[ "$faults" -eq 0 ]
