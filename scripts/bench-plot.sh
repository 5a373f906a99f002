#!/bin/sh
# Frame time against output size: runs qel-bench at each size with the built
# plugin, and with a baseline library when one is given (the two alternate
# size by size, so that both see the same load on a shared machine), then
# writes the table and draws the plot with qel-bench-plot.
#
#   scripts/bench-plot.sh [--baseline OLD.so] [--frames N] [--out DIR] [--param NAME=VALUE]... [WxH...]
#
# Writes DIR/bench.txt (qel-bench's rows, one per library and size),
# DIR/bench.tsv (the plot's input) and DIR/frame-time.png; DIR defaults to
# out/bench. The build directory is $QEL_BUILD_DIR or build/.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
bench=$build/tools/qel-bench
plot=$build/tools/render/qel-bench-plot
plugin=$build/QelShardwaltz.so
baseline=
frames=8
out=$root/out/bench
params=

while [ $# -gt 0 ]; do
    case $1 in
        --baseline) baseline=$2; shift 2 ;;
        --frames) frames=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --param) params="$params --param $2"; shift 2 ;;
        -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
        -*) echo "bench-plot: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || set -- 640x360 1280x720 1920x1080 2560x1440 3840x2160

for tool in "$bench" "$plot" "$plugin"; do
    [ -e "$tool" ] || { echo "bench-plot: $tool is missing: build first (cmake --build build)" >&2; exit 1; }
done
[ -z "$baseline" ] || [ -e "$baseline" ] || { echo "bench-plot: no baseline library $baseline" >&2; exit 1; }
mkdir -p "$out"
: > "$out/bench.txt"
: > "$out/bench.tsv"

# One qel-bench run; appends its row, prefixed with the series name.
run() {
    name=$1 library=$2 size=$3
    # shellcheck disable=SC2086 # the parameters are separate words
    row=$("$bench" --no-debris --frames "$frames" --size "$size" --plugin "$library" $params | grep "^$size ")
    echo "$name $row" | tee -a "$out/bench.txt"
    w=${size%x*} h=${size#*x}
    set -- $row
    printf '%s\t%s\t%s\t%s\n' "$name" "$w" "$h" "$3" >> "$out/bench.tsv"
    [ "$name" != "this build" ] || printf 'passthrough\t%s\t%s\t%s\n' "$w" "$h" "$4" >> "$out/bench.tsv"
}

echo "series size frames effect-ms passthrough-ms ratio max-ms init-ms"
for size in "$@"; do
    [ -z "$baseline" ] || run baseline "$baseline" "$size"
    run "this build" "$plugin" "$size"
done
"$plot" "$out/bench.tsv" "$out/frame-time.png" "default parameters, moving picture, $frames frames a size"
echo "bench-plot: $out/frame-time.png"
