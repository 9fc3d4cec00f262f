#!/usr/bin/env bash
# Builds the 32-bit ArbolixSetup.exe and starts it under Wine in a prefix of its own in the
# build tree (build/run-prefix), which is left for inspection afterwards.
#
# With a display (USE_DISPLAY=1, or an interactive terminal with DISPLAY set) the setup opens
# there for you to use. Otherwise it runs on a private X server, where a robot walks through
# an install of Arbolix into the default folder and pictures of the main dialog, the progress
# dialog, the completion message and the main dialog at 144 DPI (150 %) are saved in
# docs/screenshots/.
#
# On a machine that cannot run 32-bit programs (scripts/lib/wine.sh) the 32-bit setup is
# built all the same, and the x86_64 setup runs in its place; its pictures go to
# build/x86_64/screenshots/, never over the documentation's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=$root/build/run-prefix

source scripts/lib/wine.sh
source scripts/lib/build.sh
wine_locale keep
bash scripts/deps.sh run
wine_machine
configure_tree build/i686 i686 >/dev/null
cmake --build build/i686 -j"$(nproc)" --target setup_program setup_tour
arch=i686
shots=$root/docs/screenshots
if [ -n "${WINE_NO_32BIT:-}" ]; then
  echo "Built build/i686/setup/ArbolixSetup.exe, the setup that ships; it cannot run here."
  echo "Starting the x86_64 setup in its place (build/x86_64/setup/ArbolixSetup.exe)."
  arch=x86_64
  shots=$root/build/x86_64/screenshots
  configure_tree build/x86_64 x86_64 >/dev/null
  cmake --build build/x86_64 -j"$(nproc)" --target setup_program setup_tour
fi
setup=$root/build/$arch/setup/ArbolixSetup.exe

if [ -n "${DISPLAY:-}" ] && { [ "${USE_DISPLAY:-0}" = 1 ] || { [ -t 0 ] && [ -t 1 ]; }; }; then
  export USE_DISPLAY=1
fi

trap wine_env_stop EXIT
xvfb_start
echo "Making a Wine prefix in $prefix"
wine_prefix_new "$prefix"

if [ "${USE_DISPLAY:-0}" = 1 ]; then
  echo "Starting ArbolixSetup.exe on $DISPLAY"
  wine_exec "$setup" >/dev/null 2>&1 </dev/null || true
else
  handshakes=$(mktemp -d)
  mkdir -p "$shots"
  echo "Walking through an install on the private display $DISPLAY"
  wine_exec "$root/build/$arch/tests/e2e/setup_tour.exe" "$handshakes" \
    >"$handshakes/tour.log" 2>&1 </dev/null &
  tour=$!
  # each picture the tour asks for: the window's rectangle in <name>.rect, done in <name>.done
  while kill -0 "$tour" 2>/dev/null; do
    for rect in "$handshakes"/*.rect; do
      [ -e "$rect" ] || continue
      name=$(basename "$rect" .rect)
      [ -e "$handshakes/$name.done" ] && continue
      read -r x y w h <"$rect"
      import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$name.png"
      echo "  saved ${shots#"$root"/}/$name.png"
      touch "$handshakes/$name.done"
    done
    sleep 0.2
  done
  status=0
  wait "$tour" || status=$?
  cat "$handshakes/tour.log"
  folder=$(sed -n 's/^tour: installing into \(.*\)$/\1/p' "$handshakes/tour.log" | tr -d '\r')
  rm -rf "$handshakes"
  if [ "$status" -ne 0 ]; then
    echo "The walk through the install did not finish (status $status)" >&2
    exit 1
  fi
fi

wine=wine
[ -z "${WINE_NO_32BIT:-}" ] || wine="WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64"
echo "The Wine prefix stays in $prefix for inspection:"
echo "  WINEPREFIX=$prefix $wine explorer${folder:+   (Arbolix went to $folder)}"
