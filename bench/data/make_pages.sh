#!/bin/sh
# Makes the codec benchmark's pages (1728 x 2292, fine) in this folder:
#   dense_page.tif   66 lines of 10 pt Courier, Ghostscript from dense_page.ps
#   sparse_page.tif  two lines of text, Ghostscript from sparse_page.ps
#   photo_diffused.tif, photo_ordered.tif  an ImageMagick plasma fractal with a
#     fixed seed, blurred and equalised (half black), then error diffusion
#     (-monochrome) or an 8 x 8 ordered dither; stored 1-bit with deflate.
#   scanned_page.tif  the dense page as a scanner gives it: turned by half a
#     degree, with 0.3 % of its pixels black specks (fixed seed); stored G4.
set -e
cd "$(dirname "$0")"
for page in dense sparse; do
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r204x196 -g1728x2292 \
    -sOutputFile=${page}_page.tif ${page}_page.ps
done
photo() {
  out=$1
  shift
  convert -seed 1234 -size 1728x2292 plasma:fractal -blur 0x2 -colorspace Gray -equalize \
    "$@" -type bilevel -depth 1 -compress Zip "$out"
}
photo photo_diffused.tif -monochrome
photo photo_ordered.tif -ordered-dither o8x8 -monochrome
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r204x196 -g1728x2292 \
  -sOutputFile=scan_text.png dense_page.ps
convert -size 1728x2292 xc:white -seed 4321 -attenuate 0.06 +noise Impulse -colorspace Gray \
  -threshold 50% scan_dots.png
convert scan_text.png -background white -rotate 0.5 +repage -gravity center -extent 1728x2292 \
  scan_dots.png -compose Multiply -composite -threshold 55% -strip -type bilevel -depth 1 \
  -compress Group4 scanned_page.tif
rm -f scan_text.png scan_dots.png
