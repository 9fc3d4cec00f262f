# Sourced by the commands that build the setup (run, test, bench, release): the configure line
# of a cross build tree.

# configure_tree TREE ARCH [CMAKE OPTION...]: configures the build tree TREE of the mingw-w64
# cross build for ARCH (i686 or x86_64) from the project's folder, with the options given. The
# toolchain is named only when TREE has no cache yet: a tree keeps the toolchain it was made
# with (by whichever command made it), and CMake warns that a toolchain named again went
# unused. CMake's output goes to the caller's; returns CMake's status.
configure_tree() {
  local tree=$1 arch=$2 top toolchain=()
  shift 2
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
  [ -f "$tree/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake")
  cmake -S "$top" -B "$tree" "${toolchain[@]}" "$@"
}
