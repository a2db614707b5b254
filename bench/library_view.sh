#!/usr/bin/env bash
# The main window over a library of 5,000 items against an empty one, the search over it, and
# one catalog write: see "Large library" in bench/README.md.
#
#   bench/library_view.sh [--runs N] [--offscreen] [--cpus LIST] [--only window|search|save] [--verbose]
#
# Each window start is a fresh process, the libraries (empty, 20 and 5,000 items) taking turns,
# on a private X server with a window manager (or Qt's offscreen platform), pinned to two
# processors (taskset LIST, "0,1" unless given) as on the 2-core machines the targets are set
# for. The libraries and the program's HOME and XDG folders are under build/bench/library-view;
# the X session has a temporary HOME of its own (tests/support/isolated.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7
platform=xvfb
cpus=0,1
verbose=
measures="window search save"
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --offscreen) platform=offscreen; shift ;;
    --cpus) cpus=$2; shift 2 ;;
    --only) measures=$2; shift 2 ;;
    --verbose) verbose=--verbose; shift ;;
    --inner) shift; break ;;
    *) echo "usage: bench/library_view.sh [--runs N] [--offscreen] [--cpus LIST] [--only NAMES] [--verbose]" >&2
       exit 2 ;;
  esac
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }

# The window starts: for each library a warm-up, then the runs, the libraries alternating.
measure_window() {
  # The first start of each decodes the movies' posters into its cache, as a user's first start
  # after making them did; the starts measured find them there.
  for items in $sizes; do
    "$bin" window "lib-$items" --scratch "home-$items" >"warm-$items.txt" 2>"warm-$items.log" ||
      { cat "warm-$items.log" >&2; exit 1; }
    echo "warm-up, $items items: $(cat "warm-$items.txt")"
  done
  for items in $sizes; do : >"runs-$items.txt"; done
  for _ in $(seq "$runs"); do
    for items in $sizes; do
      sleep 1
      "$bin" window "lib-$items" --scratch "home-$items" >>"runs-$items.txt" 2>>"runs-$items.log" ||
        { cat "runs-$items.log" >&2; exit 1; }
    done
  done
  for items in $sizes; do
    first=$(field first_frame_ms <"runs-$items.txt" | median)
    cpu=$(field first_frame_cpu_ms <"runs-$items.txt" | median)
    pictures=$(field pictures_ms <"runs-$items.txt" | median)
    studio=$(field studio_ms <"runs-$items.txt" | median)
    catalog=$(field catalog_load_ms <"runs-$items.txt" | median)
    scan=$(field orphan_scan_ms <"runs-$items.txt" | median)
    eval "first_$items=$first pictures_$items=$pictures studio_$items=$studio"
    printf '%5s items: first frame %6.1f ms (CPU %6.1f), pictures shown %6.1f ms; before the engine: studio %5.1f ms (catalog read %.1f, folder scan %.1f)\n' \
      "$items" "$first" "$cpu" "$pictures" "$studio" "$catalog" "$scan"
    echo "       first frames: $(field first_frame_ms <"runs-$items.txt" | tr '\n' ' ')"
    echo "       pictures shown: $(field pictures_ms <"runs-$items.txt" | tr '\n' ' ')"
  done
  echo "medians of $runs starts each; tiles in the first frames: $(field first_frame_tiles <runs-5000.txt | tr '\n' ' ')"
  awk -v a="$first_0" -v b="$first_5000" -v c="$pictures_0" -v d="$pictures_5000" -v e="$first_20" \
      -v f="$pictures_20" -v s0="$studio_0" -v s1="$studio_5000" 'BEGIN {
    printf "5,000 against empty: first frame %.2f×, pictures shown %.2f× (target <= 1.3×); with the studio made: %.2f×\n",
      b / a, d / c, (b + s1) / (a + s0)
    printf "5,000 against 20: first frame %.2f×, pictures shown %.2f×\n", b / e, d / f }'
  echo "tiles in sight: $(field tiles <runs-5000.txt | head -1);" \
    "$(tr ' ' '\n' <runs-5000.txt | grep -E '^(renderer|platform|size)=' | head -3 | tr '\n' ' ')"
}

measure_search() {
  "$bin" search lib-5000 --scratch home-5000 $verbose 2>search.log || { cat search.log >&2; exit 1; }
}

measure_save() {
  rm -rf catalog
  "$bin" save catalog 20
  echo "file system of the catalog: $(findmnt -n -o SOURCE,FSTYPE -T .)"
}

if [ "${1:-}" != "" ]; then
  # Inside the private session: the program, the work folder, the runs, the measures, --verbose or "".
  bin=$1 work=$2 runs=$3 measures=$4 verbose=${5:-}
  sizes="0 20 5000"
  cd "$work"
  for name in $measures; do
    echo
    "measure_$name"
  done
  echo
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

./scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVELUMEN_BENCH=ON >/dev/null
nice cmake --build build/bench -j2 --target library_view_bench >/dev/null
bin=$PWD/build/bench/bench/library_view_bench
work=$PWD/build/bench/library-view
mkdir -p "$work/inputs"
inputs=$work/inputs
# One small still and one short movie, copied for every item, as the library names its files.
[ -f "$inputs/still.png" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=s=384x216" -frames:v 1 "$inputs/still.png"
[ -f "$inputs/movie.mp4" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=s=320x180:r=24:d=1" -pix_fmt yuv420p \
  -c:v libx264 -preset veryfast "$inputs/movie.mp4"
rm -rf "$work"/lib-* "$work"/home-*
for items in 0 20 5000; do
  "$bin" make "$work/lib-$items" "$items" "$inputs/still.png" "$inputs/movie.mp4" >/dev/null
done

session=(tests/support/isolated.sh)
[ "$platform" = xvfb ] && session+=(env XSESSION_SCREEN=1920x1080x24 tests/support/xsession.sh)
echo "machine: $(nproc) processors, pinned to $cpus; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cpus" "${session[@]}" "$PWD/bench/library_view.sh" --inner "$bin" "$work" "$runs" "$measures" $verbose
