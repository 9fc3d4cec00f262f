# A signed release as the release steps make one, with a throwaway certificate (openssl):
# Arbolix.exe and Uninstall.exe signed, packed, the setup built from the stub and signed.
# cmake -DMODE=make|check -DOPENSSL=... -DOSSLSIGNCODE=... -DPACKER=... -DSTUB=...
#       -DMANIFEST=... -DARBOLIX_EXE=... -DUNINSTALL_EXE=... -DSIGN_SCRIPT=... -DWORK=...
#       -P signing.cmake
# make writes the release into WORK; check verifies all three signatures, that the signed
# setup still carries its payload, and that a setup changed after signing fails.
cmake_minimum_required(VERSION 3.20)
set(sign ${CMAKE_COMMAND} -DOSSLSIGNCODE=${OSSLSIGNCODE} -DCERT=${WORK}/cert.pem
    -DKEY=${WORK}/key.pem)

# step(NAME command...): runs a step of the release and stops the build when it fails
function(step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result}):\n${out}")
  endif()
endfunction()

if(MODE STREQUAL "make")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  file(WRITE ${WORK}/password.txt "throwaway")
  step(certificate ${OPENSSL} req -x509 -newkey rsa:2048 -sha256 -days 30
       -subj "/CN=Arbolix test release" -keyout ${WORK}/key.pem -out ${WORK}/cert.pem
       -passout file:${WORK}/password.txt)
  file(COPY_FILE ${ARBOLIX_EXE} ${WORK}/Arbolix.exe)
  file(COPY_FILE ${UNINSTALL_EXE} ${WORK}/Uninstall.exe)
  # the password once from a file, once from the environment
  step(sign_app ${sign} -DPASSWORD_FILE=${WORK}/password.txt -DFILE=${WORK}/Arbolix.exe
       -P ${SIGN_SCRIPT})
  set(ENV{ARBOLIX_SIGN_PASSWORD} "throwaway")
  step(sign_uninstaller ${sign} -DFILE=${WORK}/Uninstall.exe -P ${SIGN_SCRIPT})
  step(build ${PACKER} build --stub ${STUB} --manifest ${MANIFEST}
       --define ARBOLIX_EXE=${WORK}/Arbolix.exe --define UNINSTALL_EXE=${WORK}/Uninstall.exe
       --output ${WORK}/ArbolixSetup.exe)
  step(sign_setup ${sign} -DFILE=${WORK}/ArbolixSetup.exe -P ${SIGN_SCRIPT})
  return()
endif()

set(COMMAND_UNDER_TEST ${OSSLSIGNCODE})
set(keep ${WORK})
set(WORK ${keep}/check)
include(${CMAKE_CURRENT_LIST_DIR}/../support/commands.cmake)
foreach(program Arbolix.exe Uninstall.exe ArbolixSetup.exe)
  run(verify_${program} 0 "Signature verification: ok"
      verify -CAfile ${keep}/cert.pem -in ${keep}/${program})
endforeach()
# the certificate table is outside every section: the payload is found and whole
set(COMMAND_UNDER_TEST ${PACKER})
run(list_signed 0 "\n88 entries;" list ${keep}/ArbolixSetup.exe)
# one byte of the payload changed after signing (to Y where it is an X: each signing's
# throwaway certificate moves the middle of the file)
file(COPY_FILE ${keep}/ArbolixSetup.exe ${WORK}/changed.exe)
file(SIZE ${WORK}/changed.exe size)
math(EXPR middle "${size} / 2")
file(READ ${WORK}/changed.exe byte OFFSET ${middle} LIMIT 1 HEX)
set(other X)
if(byte STREQUAL "58")
  set(other Y)
endif()
execute_process(COMMAND sh -c "printf ${other} | dd of=changed.exe bs=1 seek=${middle} conv=notrunc status=none"
                WORKING_DIRECTORY ${WORK})
file(SHA256 ${WORK}/changed.exe changed)
file(SHA256 ${keep}/ArbolixSetup.exe signed)
if(changed STREQUAL signed)
  set(failures "${failures}\nthe changed setup has the signed one's bytes")
endif()
execute_process(COMMAND ${OSSLSIGNCODE} verify -CAfile ${keep}/cert.pem -in ${WORK}/changed.exe
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0 OR NOT out MATCHES "Signature verification: failed")
  set(failures "${failures}\na setup changed after signing passed verification: ${out}")
endif()
report("signed release")
