# Signs one program in place with osslsigncode (Authenticode, SHA-256):
# cmake -DOSSLSIGNCODE=... -DCERT=cert.pem -DKEY=key.pem [-DPASSWORD_FILE=...] -DFILE=... -P sign.cmake
# The key's password comes from PASSWORD_FILE or, without one, from the environment's
# ARBOLIX_SIGN_PASSWORD (none: the key is not encrypted). The certificate table goes at the
# end of the file, outside every section, so the resources stay where they are.
cmake_minimum_required(VERSION 3.20)
set(password "")
if(PASSWORD_FILE)
  set(password -readpass ${PASSWORD_FILE})
elseif(DEFINED ENV{ARBOLIX_SIGN_PASSWORD})
  set(password -pass "$ENV{ARBOLIX_SIGN_PASSWORD}")
endif()
file(REMOVE ${FILE}.signed)
execute_process(
  COMMAND ${OSSLSIGNCODE} sign -certs ${CERT} -key ${KEY} ${password} -h sha256
          -n "Arbolix 1.60" -in ${FILE} -out ${FILE}.signed
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE ${FILE}.signed)
  message(FATAL_ERROR "Signing ${FILE} failed:\n${output}")
endif()
file(RENAME ${FILE}.signed ${FILE})
message(STATUS "Signed ${FILE}")
