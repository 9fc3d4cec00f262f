# Prints the setup's size, the payload's share and the size of the rest (the stub: the same
# program linked without the payload resource), and the setup's SHA-256: the same commit gives
# the same file on every Debian 12 machine.
file(SIZE ${SETUP} total)
file(SIZE ${STUB} stub)
file(SHA256 ${SETUP} sha256)
math(EXPR payload "${total} - ${stub}")
message(STATUS "ArbolixSetup.exe: ${total} bytes = stub ${stub} bytes + payload resource ${payload} bytes, SHA-256 ${sha256}")
# only a warning here: the size tests fail when the stub is over its budget
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/budget.h budget REGEX "^#define SETUP_STUB_BUDGET ")
string(REGEX REPLACE "^#define SETUP_STUB_BUDGET ([0-9]+)u$" "\\1" budget "${budget}")
if(stub GREATER budget)
  message(WARNING "The setup without its payload has ${stub} bytes, over its budget of ${budget}")
endif()
