# Checked builds: AddressSanitizer and UndefinedBehaviorSanitizer over everything the
# project compiles (TWSP_SANITIZE), and coverage-guided fuzz targets built with clang's
# libFuzzer (TWSP_FUZZ). scripts/test.sh makes such a build beside the normal one.

option(TWSP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TWSP_FUZZ "Build the fuzz targets (clang only) and run each briefly as a test" OFF)
set(TWSP_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs as a test")

if(TWSP_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # AddressSanitizer takes over __cxa_throw, so the error log's hook sees no place
    # for a throw in such a build: tests of the throw's location skip themselves.
    add_compile_definitions(TWSP_SANITIZED_BUILD=1)
endif()

if(TWSP_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TWSP_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    # Every library the targets link records the coverage that guides the fuzzer.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A fuzz target: a libFuzzer entry point (LLVMFuzzerTestOneInput) in SOURCES, linked
# with LIBS, started from the seed inputs in SEEDS (a folder of the source tree). The
# test runs it for TWSP_FUZZ_SECONDS on a copy of the seeds in the build tree, so
# that what it finds stays out of the sources; scripts/fuzz.sh runs it longer.
function(twsp_add_fuzzer)
    if(NOT TWSP_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    twsp_warnings(${F_NAME})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    add_test(NAME ${F_NAME}
             COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM
                     sh -c "mkdir -p '${corpus}' && exec \"$0\" -max_total_time=${TWSP_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${corpus}' '${F_SEEDS}'"
                     $<TARGET_FILE:${F_NAME}>)
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz
                         TIMEOUT ${TWSP_FUZZ_SECONDS}0
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
