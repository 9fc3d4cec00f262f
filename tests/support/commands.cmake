# What the command-line tests (cmake -P scripts) share: a fresh WORK folder, failures
# collected as they come, and run(), which starts the program under test (COMMAND_UNDER_TEST,
# set before including this: the program, after its emulator when it needs one).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# run(NAME EXPECTED_EXIT TEXT_EXPECTED args...): runs the program with args and checks its exit
# code and that its output matches the expected text; the output is left in NAME_output
function(run name exit expected)
  execute_process(COMMAND ${COMMAND_UNDER_TEST} ${ARGN} RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(output "${out}${err}")
  set(${name}_output "${output}" PARENT_SCOPE)
  if(NOT result EQUAL exit)
    set(failures "${failures}\n${name}: exit ${result}, expected ${exit}: ${output}" PARENT_SCOPE)
  elseif(NOT output MATCHES "${expected}")
    set(failures "${failures}\n${name}: output lacks \"${expected}\": ${output}" PARENT_SCOPE)
  endif()
endfunction()

# report(WHAT): fails the test with every failure collected, or says that WHAT went as expected
macro(report what)
  if(failures)
    message(FATAL_ERROR "${failures}")
  endif()
  message(STATUS "${what} as expected")
endmacro()
