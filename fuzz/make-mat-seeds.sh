#!/usr/bin/env bash
# Writes the seeds of fuzz_mat with matio (libmatio-dev): the maps CorrMap_590_1x1 (7 x 5
# doubles) and CorrMap_610_2x3 (2 x 3 x 2 int16) in files of level 5 and 7.3, plain and
# compressed. Run from anywhere; it rewrites fuzz/corpus/mat/. The outputs are committed.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/seeds.c" <<'C'
#include <matio.h>
#include <stdio.h>
#include <stdlib.h>
static void add(mat_t* mat, const char* name, enum matio_classes c, enum matio_types t, int rank,
                size_t* dims, void* data, enum matio_compression z) {
    matvar_t* var = Mat_VarCreate(name, c, t, rank, dims, data, 0);
    if (var == NULL || Mat_VarWrite(mat, var, z) != 0) exit(1);
    Mat_VarFree(var);
}
int main(int argc, char** argv) {
    const enum mat_ft level = argv[2][0] == '7' ? MAT_FT_MAT73 : MAT_FT_MAT5;
    const enum matio_compression z = argv[3][0] == 'z' ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE;
    mat_t* mat = Mat_CreateVer(argv[1], NULL, level);
    if (mat == NULL) return 1;
    double map[35];
    for (int i = 0; i < 35; ++i) map[i] = 0.5 * i - 3;
    size_t dims2[2] = {7, 5};
    add(mat, "CorrMap_590_1x1", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims2, map, z);
    short cube[12];
    for (int i = 0; i < 12; ++i) cube[i] = (short)(1000 * i - 4000);
    size_t dims3[3] = {2, 3, 2};
    add(mat, "CorrMap_610_2x3", MAT_C_INT16, MAT_T_INT16, 3, dims3, cube, z);
    Mat_Close(mat);
    return 0;
}
C
cc "$tmp/seeds.c" -o "$tmp/seeds" $(pkg-config --cflags --libs matio)
mkdir -p corpus/mat
"$tmp/seeds" corpus/mat/level5.mat 5 none
"$tmp/seeds" corpus/mat/level5-compressed.mat 5 zlib
"$tmp/seeds" corpus/mat/level73.mat 7 none
"$tmp/seeds" corpus/mat/level73-compressed.mat 7 zlib
ls -l corpus/mat
