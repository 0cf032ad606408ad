#!/bin/sh
# Throughput of Kavrit's terminal view beside the peer terminals installed here.
#
# Runs ptyflood's three floods (ascii, dense true colour, unicode) inside Kavrit's view
# (bench_terminal_window) and inside alacritty, kitty and xterm where they are installed,
# all in one X display at 120x40 with the same font; prints the median MiB/s of RUNS runs,
# Kavrit's ratio to each peer, the frames Kavrit painted during its floods and how soon a
# typed Ctrl+C stops a flood.
#
#   bench/terminal-floods.sh [BUILD_DIR]      (default: build/release)
#
# Environment: MIB (32), RUNS (3), FONT ("DejaVu Sans Mono"), FONT_SIZE (11),
# PTYFLOOD_SOURCE (../shared/tools/ptyflood.c beside the checkout).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
mib=${MIB:-32}
runs=${RUNS:-3}
font=${FONT:-DejaVu Sans Mono}
size=${FONT_SIZE:-11}
source=${PTYFLOOD_SOURCE:-$here/../shared/tools/ptyflood.c}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

window=$build/bench/bench_terminal_window
if [ ! -x "$window" ]; then
    echo "no $window: build the bench_terminal_window target" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/ptyflood" "$source"
flood=$work/ptyflood

# run TERMINAL KIND OUT: one flood in one terminal, appending ptyflood's line to OUT.
run() {
    case $1 in
    kavrit)
        "$window" --columns 120 --rows 40 --font "$font" --font-size "$size" -- "$flood" "$2" "$mib" "$3" \
            >>"$work/kavrit-frames" 2>/dev/null ;;
    alacritty)
        alacritty -o window.dimensions.columns=120 -o window.dimensions.lines=40 \
            -o "font.normal.family=$font" -o "font.size=$size" -e "$flood" "$2" "$mib" "$3" >/dev/null 2>&1 ;;
    kitty)
        kitty --config NONE -o initial_window_width=120c -o initial_window_height=40c -o remember_window_size=no \
            -o "font_family=$font" -o "font_size=$size" "$flood" "$2" "$mib" "$3" >/dev/null 2>&1 ;;
    xterm)
        xterm -geometry 120x40 -fa "$font" -fs "$size" -e "$flood" "$2" "$mib" "$3" >/dev/null 2>&1 ;;
    esac
}

terminals=kavrit
for peer in alacritty kitty xterm; do
    if command -v "$peer" >/dev/null 2>&1; then
        terminals="$terminals $peer"
    fi
done

# The runs alternate between the terminals so that they share the machine's moods.
for i in $(seq "$runs"); do
    for kind in ascii dense unicode; do
        for t in $terminals; do
            run "$t" "$kind" "$work/$t-$kind" || true
        done
    done
done

median() {
    if [ -s "$1" ]; then
        awk '{print $6}' "$1" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
    else
        echo 0
    fi
}

printf '%-10s' payload
for t in $terminals; do printf '%12s' "$t"; done
for t in $terminals; do [ "$t" = kavrit ] || printf '  %14s' "kavrit/$t"; done
printf '\n'
for kind in ascii dense unicode; do
    printf '%-10s' "$kind"
    ours=$(median "$work/kavrit-$kind")
    for t in $terminals; do printf '%12s' "$(median "$work/$t-$kind")"; done
    for t in $terminals; do
        [ "$t" = kavrit ] && continue
        theirs=$(median "$work/$t-$kind")
        awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "  %14.2f", a / b; else printf "  %14s", "-" }'
    done
    printf '\n'
done
echo "(MiB/s, median of $runs runs of $mib MiB, 120x40, $font $size)"
awk '{ f += $2; s += $4 } END { if (s > 0) printf "kavrit painted %.0f frames a second during its floods\n", f / s }' \
    "$work/kavrit-frames"

# Ctrl+C typed half a second into an endless flood: time until the program has ended.
"$window" --columns 120 --rows 40 --font "$font" --font-size "$size" --interrupt-after 500 -- \
    /bin/sh -c 'exec yes "a flood to stop a flood to stop a flood to stop a flood to stop"' \
    >"$work/interrupt" 2>/dev/null || true
awk '/^interrupt/ { printf "kavrit: Ctrl+C stopped a flood after %s ms\n", $2 }' "$work/interrupt"
