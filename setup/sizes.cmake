# Prints the setup's size, the payload's share and the size of the rest (the stub: the same
# program linked without the payload resource), and the setup's SHA-256: the same commit gives
# the same file on every Debian 12 machine.
file(SIZE ${SETUP} total)
file(SIZE ${STUB} stub)
file(SHA256 ${SETUP} sha256)
math(EXPR payload "${total} - ${stub}")
message(STATUS "ArbolixSetup.exe: ${total} bytes = stub ${stub} bytes + payload resource ${payload} bytes, SHA-256 ${sha256}")
if(stub GREATER 40000)
  message(WARNING "The setup without its payload has ${stub} bytes, over its budget of 40000")
endif()
