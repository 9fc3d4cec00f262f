# Signs one program in place with osslsigncode (Authenticode, SHA-256), timestamped when a
# timestamp server is named:
# cmake -DOSSLSIGNCODE=... -DCERT=cert.pem -DKEY=key.pem [-DPASSWORD_FILE=...]
#       [-DTIMESTAMP_URL=http://...] -DFILE=... -P sign.cmake
# The key's password comes from PASSWORD_FILE or, without one, from the environment's
# ARBOLIX_SIGN_PASSWORD (none: the key is not encrypted); either way osslsigncode reads it
# (-readpass), never from its command line, which every process on the machine can see. The
# timestamp (RFC 3161, -ts) keeps the signature valid after the certificate expires. The
# certificate table goes at the end of the file, outside every section, so the resources stay
# where they are. A failure is one line that names the program and the reason.
cmake_minimum_required(VERSION 3.20)
get_filename_component(program ${FILE} NAME)
set(sign ${OSSLSIGNCODE} sign -certs ${CERT} -key ${KEY} -h sha256 -n "Arbolix 1.60")
if(TIMESTAMP_URL)
  list(APPEND sign -ts ${TIMESTAMP_URL})
endif()
list(APPEND sign -in ${FILE} -out ${FILE}.signed)
file(REMOVE ${FILE}.signed)
if(PASSWORD_FILE)
  execute_process(COMMAND ${sign} -readpass ${PASSWORD_FILE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
elseif(DEFINED ENV{ARBOLIX_SIGN_PASSWORD})
  # through a pipe from the shell's own printf: the password is on no command line
  execute_process(
    COMMAND bash -c "printf '%s\\n' \"$ARBOLIX_SIGN_PASSWORD\" | exec \"$@\" -readpass /dev/stdin"
            sign ${sign}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
else()
  execute_process(COMMAND ${sign}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()
if(NOT result EQUAL 0)
  file(REMOVE ${FILE}.signed)
  # osslsigncode's own reason, not the library's error stack beneath it
  string(REPLACE "\n" ";" lines "${output}")
  set(reason "osslsigncode exited with ${result}")
  foreach(line IN LISTS lines)
    if(line MATCHES "(fail|Fail|Unable|unable|Cannot|cannot|Wrong|wrong|No such)" AND
       NOT line MATCHES "^[0-9A-F]+:error:")
      string(STRIP "${line}" reason)
      break()
    endif()
  endforeach()
  # the line itself unwrapped, as scripts/release.sh shows it; then the stop
  message(NOTICE "signing ${program} failed: ${reason}")
  message(FATAL_ERROR "${program} is not signed")
endif()
file(RENAME ${FILE}.signed ${FILE})
message(STATUS "Signed ${FILE}")
