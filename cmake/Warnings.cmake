# Strict warnings, as errors, for the project's own targets.
function(twsp_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Werror
        -Wno-error=deprecated-declarations)
endfunction()

# A GoogleTest executable with the project's test main (offscreen Qt platform).
# Usage: twsp_add_gtest(NAME name SOURCES ... LIBS ...)
function(twsp_add_gtest)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} twsp_testmain GTest::gtest GTest::gmock)
    twsp_warnings(${T_NAME})
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        # The test main selects the offscreen platform itself; one variable only, since
        # a list here would be split into separate properties.
        PROPERTIES ENVIRONMENT "TWSP_LIBRARY_STAGE_DIR=${TWSP_LIBRARY_STAGE_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()
