# arbolix_warnings: how every target of ours is warned, in the cross build, the host tools
# and the fuzzers alike: all warnings, and each one an error.
if(NOT TARGET arbolix_warnings)
  add_library(arbolix_warnings INTERFACE)
  target_compile_options(arbolix_warnings INTERFACE -Wall -Wextra -Werror)
endif()
