#!/usr/bin/env bash
# The viewer on a real X server: the page's top-left 48 × 48 pixels are on the screen.
#   viewer_screenshot_test.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
set -euo pipefail
src="$1" build="$2" work="$3"
rm -rf "$work" && mkdir -p "$work"
python3 - "$work/page.pbm" <<'PY'
import random, sys
random.seed(3)
w, h = 1728, 1400
data = bytearray()
for y in range(h):
    row = bytearray(random.getrandbits(8) if (y // 6 + x // 4) % 3 == 0 else 0 for x in range(w // 8))
    row[-1] |= 1
    data += row
open(sys.argv[1], 'wb').write(b'P4\n%d %d\n' % (w, h) + bytes(data))
PY
"$build/tools/qfftool" encode --fine "$work/page.pbm" "$work/SHOT.QFF"
QFFTOOL="$build/tools/qfftool" "$src/tools/screenshot-viewer.sh" "$work/SHOT.QFF" "$work/screen.png"
convert-im6.q16 "$work/page.pbm" -crop 48x48+0+0 +repage "$work/corner.png"
# Without a window manager the window opens at the top-left corner; searching
# that part of the screen keeps the search short.
convert-im6.q16 "$work/screen.png" -crop 96x96+0+0 +repage "$work/screen-corner.png"
set +e
found="$(compare-im6.q16 -metric AE -subimage-search "$work/screen-corner.png" "$work/corner.png" \
  null: 2>&1)"
set -e
echo "distance: $found"
[[ "$found" == 0\ * || "$found" == "0" ]]
rm -rf "$work"
