#!/usr/bin/env bash
# Benchmarks the setup against a peer installer (NSIS) and against the floor of its own design
# (bench/limit.cpp) on four generated payloads, all under Wine in one prefix, and writes the
# table into docs/benchmarks.md. Takes several minutes and, for P4 (a 1 GiB file), about
# 8 GB of disk. ROUNDS_P1 to ROUNDS_P4 and PAYLOADS ("P1 P2 P3 P4") override the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
bench=$root/build/bench
payloads=${PAYLOADS:-P1 P2 P3 P4}
declare -A rounds=([P1]=${ROUNDS_P1:-5} [P2]=${ROUNDS_P2:-2} [P3]=${ROUNDS_P3:-3}
  [P4]=${ROUNDS_P4:-4})
# zopfli takes about a hundred times as long as zlib: not for the gigabyte payload
declare -A zopfli=([P1]=--zopfli [P2]=--zopfli [P3]=--zopfli [P4]="")

source scripts/lib/wine.sh
source scripts/lib/build.sh
wine_locale
bash scripts/deps.sh bench
wine_machine
# the shipped 32-bit setup against NSIS's 32-bit ANSI installer; where 32-bit programs cannot
# run, the x86_64 setup, driver, limit and Arbolix.exe against NSIS's amd64-unicode one
arch=i686
peer=(-V1)
peer_name="NSIS $(makensis -VERSION), x86-ansi stubs"
if [ -n "${WINE_NO_32BIT:-}" ]; then
  arch=x86_64
  peer=(-V1 -DPEER_TARGET=amd64-unicode)
  peer_name="NSIS $(makensis -VERSION), amd64-unicode stubs"
  echo "Measuring the x86_64 build and the $peer_name in place of the i686 build and the ANSI peer"
fi
mkdir -p "$bench/bin" "$bench/results"
rm -f "$bench"/results/*

echo "== tools"
# the bench's programs and the host packer, from the build tree of the setup measured
tools=$root/build/$arch
configure_tree "$tools" "$arch" >/dev/null
cmake --build "$tools" -j"$jobs" --target bench_programs hosttools uninstaller >/dev/null
for program in limit driver Arbolix; do
  cp "$tools/bench/$program.exe" "$bench/bin/$program.exe"
done
# the real uninstaller, in place of a payload's stand-in before the uninstall phase
cp "$tools/product/uninstall/Uninstall.exe" "$bench/bin/Uninstall.exe"
packer=$tools/host/packer/packer

# build_setup TREE [CMAKE OPTION...]: the setup with this payload's archive, in TREE
build_setup() {
  local tree=$1
  shift
  configure_tree "$tree" "$arch" -DARBOLIX_PAYLOAD="$dir/payload.arbo" "$@" >/dev/null
  cmake --build "$tree" -j"$jobs" --target setup_program >/dev/null
}

for p in $payloads; do
  echo "== payload $p"
  dir=$bench/$p
  stamp=$(sha1sum bench/gen.py "$bench/bin/Arbolix.exe" | sha1sum | cut -c1-40)
  if [ "$(cat "$dir/stamp" 2>/dev/null)" != "$stamp" ]; then
    python3 bench/gen.py "$p" "$dir" --arbolix-exe "$bench/bin/Arbolix.exe"
    echo "$stamp" >"$dir/stamp"
    rm -f "$dir/payload.arbo"
  fi
  # zopfli's smaller blocks for the size column (minutes for P2 and P3, kept between runs)
  packed_by="packer${zopfli[$p]:+ ${zopfli[$p]}}"
  if [ ! -s "$dir/payload.arbo" ] || [ "$(cat "$dir/packed-by" 2>/dev/null)" != "$packed_by" ]
  then
    "$packer" pack --manifest "$dir/payload.manifest" --output "$dir/payload.arbo" ${zopfli[$p]}
    echo "$packed_by" >"$dir/packed-by"
  fi
  (cd "$dir" && makensis "${peer[@]}" "-XOutFile $dir/peer.exe" peer.nsi &&
     makensis "${peer[@]}" "-XOutFile $dir/peer-files.exe" peer-files.nsi &&
     makensis "${peer[@]}" "-XOutFile $dir/peer-empty.exe" peer-empty.nsi)
  rm -f "$dir/ArbolixSetup.exe" "$dir/ArbolixSetupStub.exe" "$dir/ArbolixSetupClocks.exe"
  # a tree of its own for each build: a tree keeps the toolchain it was made with
  tree=$root/build/bench-$p
  [ $arch = i686 ] || tree=$tree-$arch
  build_setup "$tree"
  # the program and, beside it, the same program without the payload (the stub)
  cp "$(find "$tree" -name ArbolixSetup.exe | head -n1)" "$dir/ArbolixSetup.exe"
  cp "$(find "$tree" -name ArbolixSetupStub.exe | head -n1)" "$dir/ArbolixSetupStub.exe"
  # the setup beside the archive, which the limit reads whole and compares with its setup
  # check first, as the setup does with its own file
  ln -f "$dir/ArbolixSetup.exe" "$dir/payload.arbo.setup"
  # the same setup with clocks at the steps of its run, for where the time before the first
  # entry goes (core/clocks.cpp)
  if [ "$p" = P1 ]; then
    build_setup "$tree-clocks" -DARBOLIX_RUN_CLOCKS=ON
    cp "$(find "$tree-clocks" -name ArbolixSetup.exe | head -n1)" "$dir/ArbolixSetupClocks.exe"
  fi
done

trap wine_env_stop EXIT
xvfb_start
wine_prefix_new "$bench/prefix"
wine_desktop_hold "$bench/bin/driver.exe"
drive=$bench/prefix/drive_c
w() { wine_exec "$@" >"$bench/wine.out" 2>&1 </dev/null; }
# what a run left in its target, counted outside the timing; then the target goes
# (and the disk's write-back of the files and of their deletion, so that it does not fall into
# the next contender's time)
count_files() { count_only "$@"; clear_target; }
# a target that a removal took away holds no file
count_only() { { find "$drive/bench/$1" -type f 2>/dev/null || true; } | wc -l >"$2"; }
clear_target() { rm -rf "$drive/bench"; sync; }
# every installer starts with its file in the page cache, as one just downloaded has it, so
# that none pays in its timed run for reading its own file from disk (the P4 setup's payload
# phase took 6.1 s with its file dropped from the cache, 1.2 s with it cached); the limit
# maps its archive as the setup's payload is mapped
cached() { cat "$@" >/dev/null; }
uptime >"$bench/results/load-before"

for p in $payloads; do
  dir=$bench/$p
  for r in $(seq 1 "${rounds[$p]}"); do
    echo "== $p round $r"
    out=$bench/results/$p-$r
    clear_target
    cached "$dir/peer-empty.exe"
    w "$bench/bin/driver.exe" run "$(winpath "$out-empty")" "$(winpath "$dir/peer-empty.exe")" \
      /S '/D=C:\bench\peer'
    clear_target
    # the extraction alone, for the payload phase; then the same finishing work as the product
    cached "$dir/peer-files.exe"
    w "$bench/bin/driver.exe" run "$(winpath "$out-extract")" "$(winpath "$dir/peer-files.exe")" \
      /S '/D=C:\bench\peer'
    count_files peer "$out-extract-files"
    cached "$dir/peer.exe"
    w "$bench/bin/driver.exe" run "$(winpath "$out-peer")" "$(winpath "$dir/peer.exe")" \
      /S '/D=C:\bench\peer'
    count_only peer "$out-peer-files"
    sync
    # the reinstall over its own install, then its registered uninstaller (silent)
    w "$bench/bin/driver.exe" run "$(winpath "$out-peer-reinstall")" "$(winpath "$dir/peer.exe")" \
      /S '/D=C:\bench\peer'
    sync
    w "$bench/bin/driver.exe" uninstall "$(winpath "$out-peer-uninstall")" ||
      echo "peer uninstall failed in $p round $r"
    count_files peer "$out-peer-left"
    cached "$dir/payload.arbo"
    w "$bench/bin/limit.exe" "$(winpath "$dir/payload.arbo")" 'C:\bench\limit' \
      "$(winpath "$out-limit")" || echo "limit failed in $p round $r"
    count_only limit "$out-limit-files"
    sync
    # the floor of a removal: the files it wrote deleted, then their folders
    w "$bench/bin/limit.exe" "$(winpath "$dir/payload.arbo")" 'C:\bench\limit' \
      "$(winpath "$out-limit-remove")" remove || echo "limit remove failed in $p round $r"
    count_files limit "$out-limit-left"
    # an existing folder is taken without the question about creating it
    mkdir -p "$drive/bench/product"
    cached "$dir/ArbolixSetup.exe"
    # its anonymous memory sampled from outside: Wine's peak counters give the current use
    bash scripts/rss-peak.sh "$dir/ArbolixSetup.exe" "$out-product-rss" &
    sampler=$!
    w "$bench/bin/driver.exe" setup "$(winpath "$out-product")" \
      "$(winpath "$dir/ArbolixSetup.exe")" 'C:\bench\product' || echo "product failed in $p round $r"
    wait "$sampler" || echo "no memory sample in $p round $r"
    count_only product "$out-product-files"
    sync
    # the setup again into the same folder, then the registered uninstall answered Yes
    cached "$dir/ArbolixSetup.exe"
    w "$bench/bin/driver.exe" setup "$(winpath "$out-product-reinstall")" \
      "$(winpath "$dir/ArbolixSetup.exe")" 'C:\bench\product' ||
      echo "product reinstall failed in $p round $r"
    count_only product "$out-product-reinstall-files"
    install -m 644 "$bench/bin/Uninstall.exe" "$drive/bench/product/Uninstall.exe"
    cached "$drive/bench/product/Uninstall.exe"
    sync
    w "$bench/bin/driver.exe" uninstall "$(winpath "$out-product-uninstall")" ||
      echo "product uninstall failed in $p round $r"
    count_files product "$out-product-left"
    if [ -f "$dir/ArbolixSetupClocks.exe" ]; then
      mkdir -p "$drive/bench/product"
      cached "$dir/ArbolixSetupClocks.exe"
      ARBOLIX_RUN_CLOCKS=$(winpath "$out-clocks") w "$bench/bin/driver.exe" setup \
        "$(winpath "$out-clocked")" "$(winpath "$dir/ArbolixSetupClocks.exe")" \
        'C:\bench\product' || echo "clocked product failed in $p round $r"
      clear_target
    fi
  done
done
uptime >"$bench/results/load-after"

python3 bench/report.py "$bench" $payloads --build "$arch" --peer "$peer_name" \
  --document docs/benchmarks.md
