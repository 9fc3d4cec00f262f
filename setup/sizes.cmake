# Prints the setup's size, the payload's share and the size of the rest (the stub: the same
# program linked without the payload resource).
file(SIZE ${SETUP} total)
file(SIZE ${STUB} stub)
math(EXPR payload "${total} - ${stub}")
message(STATUS "ArbolixSetup.exe: ${total} bytes = stub ${stub} bytes + payload resource ${payload} bytes")
if(stub GREATER 40000)
  message(WARNING "The setup without its payload has ${stub} bytes, over its budget of 40000")
endif()
