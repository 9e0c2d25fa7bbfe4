#!/bin/sh
# The archive recipe of docs/dotpurge.md, run on this machine: GNU parallel
# splits a tree of scans by folder, one dotpurge per core, each writing its
# part of the report as JSON lines; the parts are merged with cat. Across
# machines the only change is --sshloginfile with the tree on a shared disk.
#
#   parallel_recipe.sh DOTPURGE DRAWGEN
set -eu
dotpurge=$1
drawgen=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/dotpurge-parallel-XXXXXX")
trap 'rm -rf "$work"' EXIT
archive=$work/archive
mkdir -p "$archive/scans/2019/site-a" "$archive/scans/2019/site-b" "$archive/scans/2020"

# Seven scans in three folders (two with the same name in different
# folders) and a damaged one.
n=0
for f in 2019/site-a/p1.tif 2019/site-a/p2.tif 2019/site-b/p1.tif 2019/site-b/p2.png \
         2020/p1.tif 2020/p3.tif 2020/p4.png; do
    n=$((n + 1))
    "$drawgen" "$archive/scans/$f" --size 300x200 --seed "$n" --specks 40 >/dev/null
done
printf 'not an image' >"$archive/scans/2020/broken.tif"

# The recipe (docs/dotpurge.md, "An archive across machines").
cd "$archive/scans"
status=0
find . -type f \( -name '*.tif' -o -name '*.png' \) -printf '%h\n' | sort -u |
    parallel --will-cite -j 100% --wd "$archive/scans" \
        "$dotpurge" despeckle {} --out-dir ../clean/{} --jobs 1 --quiet \
        --report ../reports/part-{#}.jsonl || status=$?
cat ../reports/part-*.jsonl >../report.jsonl

# parallel's exit status counts the folders with a failed file: one.
[ "$status" -eq 1 ] || { echo "parallel exited $status, expected 1"; exit 1; }
rows=$(wc -l <../report.jsonl)
[ "$rows" -eq 8 ] || { echo "merged report has $rows rows, expected 8"; cat ../report.jsonl; exit 1; }
[ "$(grep -c '"status":"cleaned"' ../report.jsonl)" -eq 7 ] || { echo "not 7 cleaned rows"; cat ../report.jsonl; exit 1; }
grep -q '"file":"./2020/broken.tif","output":"","status":"failed"' ../report.jsonl ||
    { echo "no failed row for broken.tif"; cat ../report.jsonl; exit 1; }
for f in 2019/site-a/p1.tif 2019/site-a/p2.tif 2019/site-b/p1.tif 2019/site-b/p2.png \
         2020/p1.tif 2020/p3.tif 2020/p4.png; do
    [ -f "../clean/$f" ] || { echo "../clean/$f missing"; exit 1; }
done
[ ! -e ../clean/2020/broken.tif ] || { echo "a result was written for broken.tif"; exit 1; }
echo "parallel recipe: 8 rows merged, 7 cleaned, 1 failed, nothing written for it"
