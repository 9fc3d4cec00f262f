# Sourced by the commands that run Windows programs under Wine (run, test, bench, scale, the
# test emulator wine-run; the memory sampler for winpath alone): the locale and the loader
# Wine needs here, the loader of each program's bitness, a private Xvfb,
# a fresh Wine prefix in the build tree with a persistent wineserver, a program kept on Wine's
# desktop, and the Windows form of a path. Everything started here is stopped by wine_env_stop.

# wine_locale [keep]: Wine turns Windows file names into Unix ones through the locale's
# character set, and under the C locale (no LANG) it cannot store é or ü. C.UTF-8 is on every
# Debian and gives Wine code page 1252, which the tests expect (ja_JP or ru_RU would not).
# With "keep" a caller's UTF-8 locale stays.
wine_locale() {
  if [ "${1:-}" = keep ] && [ "$(locale charmap 2>/dev/null)" = UTF-8 ]; then return 0; fi
  export LC_ALL=C.UTF-8
  unset LANGUAGE
}

# wine_machine: finds out once whether this machine runs 32-bit programs, by starting the
# 32-bit loader. Debian's wine takes the 32-bit loader whenever it is installed, and a kernel
# without 32-bit user code ("Exec format error") refuses it. On such a machine every later
# `wine` of the caller and of its children is the 64-bit loader, WINE_NO_32BIT holds the
# line that says so (printed here, once), and scripts/wine-run refuses 32-bit programs.
wine_machine() {
  [ -z "${WINE_MACHINE_KNOWN:-}" ] || return 0
  WINE_MACHINE_KNOWN=1
  local loader=/usr/lib/wine/wine why
  [ -e "$loader" ] || loader=/lib/ld-linux.so.2
  # nothing 32-bit is installed: nothing to find out
  [ -e "$loader" ] || return 0
  # bash says why the kernel refused it ("cannot execute binary file: Exec format error")
  why=$("$loader" --version 2>&1 >/dev/null) && return 0
  why="$loader --version: ${why##*: }"
  export WINE_NO_32BIT="this machine cannot run 32-bit programs ($why): the i686 build is built but not run"
  echo "$WINE_NO_32BIT"
  local shims
  shims="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wine64-loader"
  mkdir -p "$shims"
  # wine-stable: wineboot and Wine's other commands start through it
  local name
  for name in wine wine-stable; do
    printf '%s\n' '#!/bin/sh' \
      '# the 64-bit loader: this machine cannot run the 32-bit one (scripts/lib/wine.sh)' \
      'export WINELOADER=/usr/lib/wine/wine64' \
      'export WINEDEBUG="${WINEDEBUG:-fixme-all}"' \
      'exec /usr/lib/wine/wine64 "$@"' >"$shims/$name"
    chmod +x "$shims/$name"
  done
  export PATH="$shims:$PATH" WINELOADER=/usr/lib/wine/wine64
}

# pe_machine FILE: the machine field of a Windows program's header (014c i386, 8664 x86-64),
# or nothing for a file that is none
pe_machine() {
  [ -f "$1" ] || return 0
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  od -An -tx2 -j$((${pe:-0} + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}

# wine_exec PROGRAM ARGS...: runs a Windows program with the loader of its bitness. Debian's
# wine is the 32-bit loader, which starts a 64-bit program through start.exe /exec; when that
# program dies before Wine has set it up, start.exe only says "ShellExecuteEx failed" and ends
# with 1. The 64-bit loader itself starts it, and a crash there shows as one (139).
wine_exec() {
  if [ "$(pe_machine "$1")" = 8664 ] && [ -x /usr/lib/wine/wine64 ]; then
    /usr/lib/wine/wine64 "$@"
  else
    wine "$@"
  fi
}

wine_env_quiet() {
  export WINEDEBUG=-all
  # keep the first boot from offering to download Mono and Gecko
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
}

# xvfb_start: starts a private X server unless USE_DISPLAY=1 and a display is set.
xvfb_start() {
  if [ "${USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then return 0; fi
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
}

# wine_prefix_new DIR: makes a new 64-bit prefix (it runs 32-bit programs too) at DIR.
wine_prefix_new() {
  local dir=$1
  wine_env_quiet
  rm -rf "$dir"
  mkdir -p "$dir"
  export WINEPREFIX=$dir WINEARCH=win64
  # one wineserver for the whole run, so that test processes start fast; the services that
  # the first boot starts stay with it
  wineserver -p
  WINESERVER_KEPT=1
  # Wine links the prefix's Desktop, Documents and the like to the folders of HOME; the tests
  # create and remove there, and a checkout in ~/arbolix is Wine's "Desktop\Arbolix". The
  # prefix gets a home of its own.
  mkdir -p "$dir/home"
  HOME=$dir/home wineboot -i >/dev/null 2>&1 </dev/null
  local link
  for link in "$dir"/drive_c/users/*/*; do
    if [ -L "$link" ] && [[ "$(readlink "$link")" != "$dir/home"* ]]; then
      echo "wine_prefix_new: $link leads out of the prefix, to $(readlink "$link")" >&2
      return 1
    fi
  done
  # without a window manager Wine waits 2 s whenever a window hides unless it manages none
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
  # Wine's menu builder maps the program of each shortcut saved, moments before a test may
  # want to remove it; no test reads what it writes for the Linux desktop
  wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f \
    >/dev/null 2>&1 </dev/null
  # a program that crashes (a damaged setup a test runs) would leave Wine's crash dialog up,
  # which keeps the program's file open after the program is ended; Windows has no such box
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 </dev/null
}

# wine_desktop_hold DRIVER: starts the bench's driver.exe (DRIVER, its path here) in the
# background, kept on Wine's desktop until wine_env_stop ends the prefix's wineserver. A
# Windows session always has its desktop and services running. Under Wine they wind down once
# no program uses them, and a window program started then waits about 10 s (its desktop fails
# to start RpcSs three times); a process kept on the desktop keeps them up. Returns once they
# have had 2 s to come up.
wine_desktop_hold() {
  wine_exec "$1" hold >/dev/null 2>&1 </dev/null &
  sleep 2
}

# winpath PATH: PATH of this machine as a Windows program sees it, on the drive Z: that Wine
# maps to /
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

wine_env_stop() {
  if [ -n "${WINESERVER_KEPT:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" >/dev/null 2>&1 || true; fi
}
