#!/usr/bin/env bash
# Makes the TIFF fixtures of the koImaging tests with Debian's libtiff-tools (raw2tiff, tiffcp,
# tiffcrop):
# files written by other programs than ours, in the strip heights, compressions and byte orders
# that real files use. The pixels follow formulas that test_tiff_fixtures.cpp computes again:
#   grey  (r, c)    = (1237 r + 311 c + 17 r c) mod 2^bits
#   RGB   (r, c, k) = (1237 r + 311 c + 20000 k + 7 r c) mod 2^bits
# for r < 23 rows, c < 37 columns; bits is 8, 16 or 32. Run from anywhere; it rewrites the
# .tif files beside itself. The outputs are committed: the tests do not need the tools.
set -euo pipefail
cd "$(dirname "$0")"
for tool in raw2tiff tiffcp tiffcrop; do
  command -v $tool > /dev/null ||
    { echo "make-tiff-fixtures: needs $tool (apt-get install libtiff-tools)" >&2; exit 1; }
done

W=37
H=23
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# raw <kind> <bytes per sample> <samples per pixel> <file>: native little-endian samples.
raw() {
  python3 - "$@" <<'PY'
import struct, sys
kind, size, spp, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
W, H = 37, 23
fmt = {1: "<B", 2: "<H", 4: "<I"}[size]
mask = (1 << (8 * size)) - 1
data = bytearray()
for r in range(H):
    for c in range(W):
        for k in range(spp):
            if kind == "grey":
                v = 1237 * r + 311 * c + 17 * r * c
            else:
                v = 1237 * r + 311 * c + 20000 * k + 7 * r * c
            data += struct.pack(fmt, v & mask)
open(out, "wb").write(data)
PY
}

raw grey 1 1 "$tmp/grey8.raw"
raw grey 2 1 "$tmp/grey16.raw"
raw grey 4 1 "$tmp/grey32.raw"
raw rgb 1 3 "$tmp/rgb8.raw"
raw rgb 2 3 "$tmp/rgb16.raw"
raw grey 1 2 "$tmp/grey8x2.raw"

raw2tiff -w $W -l $H -d byte -r $H "$tmp/grey8.raw" "$tmp/grey8.tif"
raw2tiff -w $W -l $H -d short -r $H "$tmp/grey16.raw" "$tmp/grey16.tif"
raw2tiff -w $W -l $H -d long -r $H "$tmp/grey32.raw" "$tmp/grey32.tif"
raw2tiff -w $W -l $H -b 3 -p rgb -d byte -r $H "$tmp/rgb8.raw" "$tmp/rgb8.tif"
raw2tiff -w $W -l $H -b 3 -p rgb -d short -r $H "$tmp/rgb16.raw" "$tmp/rgb16.tif"
raw2tiff -w $W -l $H -b 2 -d byte -r $H "$tmp/grey8x2.raw" "$tmp/grey8x2.tif"
# tiffcp changes the planar configuration of 8-bit samples only; tiffcrop of any.
tiffcrop -p separate -c none "$tmp/rgb16.tif" "$tmp/rgb16-separate.tif"

# Readable: <output> <input> <tiffcp options...>
copy() {
  local out=$1 in=$2
  shift 2
  rm -f "$out"
  tiffcp "$@" "$tmp/$in" "$out"
}

copy grey8-none-le-rows1.tif grey8.tif -L -c none -r 1
copy grey8-lzw-be-rows5.tif grey8.tif -B -c lzw -r 5
copy grey8-packbits-le-rows7.tif grey8.tif -L -c packbits -r 7
copy grey8-deflate-pred-be-rows4.tif grey8.tif -B -c zip:2 -r 4
copy grey16-none-le-rows3.tif grey16.tif -L -c none -r 3
copy grey16-none-be-onestrip.tif grey16.tif -B -c none -r $H
copy grey16-lzw-pred-be-rows8.tif grey16.tif -B -c lzw:2 -r 8
copy grey16-deflate-le-rows4.tif grey16.tif -L -c zip -r 4
copy grey16-packbits-be-rows10.tif grey16.tif -B -c packbits -r 10
copy rgb16-lzw-be-rows6.tif rgb16.tif -B -c lzw -r 6
copy rgb16-deflate-pred-le-onestrip.tif rgb16.tif -L -c zip:2 -r $H
copy rgb16-none-be-rows2.tif rgb16.tif -B -c none -r 2
copy grey8x2-none-be.tif grey8x2.tif -B -c none -r 5

# Samples in planes of their own (PlanarConfiguration 2), and tiles: the same pixels as the
# striped files of one plane, partial tiles at the right and bottom edges included.
copy rgb16-separate-none-le-rows5.tif rgb16-separate.tif -L -c none -r 5
copy rgb16-separate-lzw-be-rows7.tif rgb16-separate.tif -B -c lzw -r 7
copy grey8x2-separate-le.tif grey8x2.tif -L -c none -p separate -r 4
copy grey8-tiled-le.tif grey8.tif -L -c none -t -w 16 -l 16
copy grey16-tiled-be.tif grey16.tif -B -c lzw -t -w 16 -l 16
copy rgb16-tiled-deflate-le.tif rgb16.tif -L -c zip:2 -t -w 16 -l 16
# tiffcp mixes up the planes of tiles in planes of their own; tiffcrop writes them right.
rm -f rgb16-tiled-separate-packbits-be.tif
tiffcrop -B -p separate -c packbits -t -w 32 -l 16 "$tmp/rgb16.tif" rgb16-tiled-separate-packbits-be.tif

# Two pages: the readers take the first (the 16-bit grey image), not the RGB one behind it.
rm -f grey16-then-rgb16-pages.tif
tiffcp -L -c none "$tmp/grey16.tif" "$tmp/rgb16.tif" grey16-then-rgb16-pages.tif

# Refused by the readers.
copy rgb8-none-le.tif rgb8.tif -L -c none -r 8
copy grey32-none-le.tif grey32.tif -L -c none -r 8
copy rgb8-separate-le.tif rgb8.tif -L -c none -p separate -r 8
copy rgb8-tiled-be.tif rgb8.tif -B -c none -t -w 16 -l 16

ls -l ./*.tif
