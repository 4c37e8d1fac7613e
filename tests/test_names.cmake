# Fails when a test's name shows a parameter as raw bytes: such names hold
# pointers, change with every build and break `ctest -R` and test history.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N failed with ${status}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*-byte object[^\n]*" raw "${listing}")
if(raw)
    list(JOIN raw "\n" lines)
    message(FATAL_ERROR "test names that show a parameter's bytes (give it a PrintTo):\n${lines}")
endif()
