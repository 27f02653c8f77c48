find_package(GTest QUIET)
if(NOT GTest_FOUND)
    # Cross builds compile GoogleTest from the sources Debian ships.
    set(GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set_target_properties(gtest gtest_main PROPERTIES CXX_CLANG_TIDY "")
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()

# Tests run under an emulator (Wine) share its prefix and its server. Two tests
# starting at once on a prefix not made yet race to make it, and a test that
# starts while the server of the last one is shutting down loses its
# connection ("recvmsg: Connection reset by peer"). So the prefix is made once,
# first, by a server that stays up until the last test has ended.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    get_filename_component(emulator_dir ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
    # The server beside the emulator: a wrapper of Wine has one of its own.
    find_program(WINESERVER NAMES wineserver HINTS ${emulator_dir} NO_CACHE REQUIRED)
    # A server still up (from the test discovery, or a run that was stopped)
    # would not be made persistent: it is ended first. The server, and the
    # processes Wine starts with the prefix, outlive this test: they must not
    # hold its output open, or ctest waits for them.
    add_test(NAME emulator_start
        COMMAND sh -c [[mkdir -p "$WINEPREFIX" && { "$1" -k; "$1" -w; } && "$1" -p </dev/null >/dev/null 2>&1 &&
            "$2" wineboot --init </dev/null >"$WINEPREFIX/boot.log" 2>&1 || { cat "$WINEPREFIX/boot.log"; exit 1; }]]
            sh ${WINESERVER} ${CMAKE_CROSSCOMPILING_EMULATOR})
    add_test(NAME emulator_stop COMMAND sh -c [["$1" -k || true]] sh ${WINESERVER})
    set_tests_properties(emulator_start PROPERTIES FIXTURES_SETUP emulator TIMEOUT 300)
    set_tests_properties(emulator_stop PROPERTIES FIXTURES_CLEANUP emulator)
endif()

include(GoogleTest)

# add_gtest(name SOURCES ... LIBS ... [OFFSCREEN] [LOCK resource])
# Each test case is a ctest entry of its own, found when the tests run (so a
# cross build lists them through the emulator), and cases run in parallel.
# Cases that hold LOCK run one at a time.
function(add_gtest name)
    cmake_parse_arguments(ARG "OFFSCREEN" "LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest pathsel_warnings)
    set(properties TIMEOUT 600)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(APPEND properties FIXTURES_REQUIRED emulator)
    endif()
    if(ARG_OFFSCREEN)
        list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
    if(ARG_LOCK)
        list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
    endif()
    gtest_discover_tests(${name} TEST_PREFIX ${name}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()
