# shellcheck shell=bash
# The loop's numbers for a clip, as the program derives them: N, C, R and the bit rate.
# Sourced by the loop benchmarks.
plan() { # clip
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height,avg_frame_rate,duration -of csv=p=0 "$1" |
    awk -F, '{ split($3, r, "/"); f = r[1] / r[2]; n = int($4 * f + 0.5); rr = int(f + 0.5);
               c = int(n / 4); if (c > rr) c = rr; if (c < 2) c = 2;
               p = int($1 / 2) * 2 * int($2 / 2) * 2 * rr; b = p < 10000000 ? 2000000 : int(p / 5);
               print n, c, rr, b }'
}
