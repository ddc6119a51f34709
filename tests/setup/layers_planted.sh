#!/usr/bin/env bash
# layers_planted.sh SOURCE: the layer check fails on an include of a folder
# above, planted in a file of the tree, and names it.
set -uo pipefail
src=$1
faults=0
plant() { # file include expected-text (none: passes)
  local out
  out=$(python3 "$src/scripts/check-layers.py" --plant "$1=$2" "$src" 2>&1)
  if [ $? -eq 0 ] && [ -n "$3" ]; then
    echo "FAULT: $1 including $2 passes"
    faults=$((faults + 1))
  elif [ "$out" != "$3" ]; then
    echo "FAULT: $1 including $2 gives: $out"
    faults=$((faults + 1))
  fi
}
says() { echo "check-layers: $1 includes \"$2/...\", which is not below $3"; }
plant printlink/driver_link.cpp app_ui/main_screen.h "$(says printlink/driver_link.cpp app_ui printlink)"
plant xbase/table.cpp faximage/qff_format.h "$(says xbase/table.cpp faximage xbase)"
plant coverdesign/template_files.cpp app/app_utils.h "$(says coverdesign/template_files.cpp app coverdesign)"
plant platform/folders.cpp tests/common/test_dirs.h "$(says platform/folders.cpp tests platform)"
# Tests stand above all.
plant tests/common/test_dirs.cpp app_ui/main_screen.h ""
echo "$faults fault(s)"
[ "$faults" -eq 0 ]
