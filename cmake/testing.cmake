# GoogleTest is built in the tree from Debian's source package: the prebuilt one is 64-bit.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Third-party code: its warnings are not ours to fail on.
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()
include(GoogleTest)

# unit_test(name SOURCES ... LIBS ... [SLOW test ...]): one GoogleTest executable, its cases discovered
# by CTest. Every case has a time-out; the SLOW ones (Suite.Case, or gtest patterns) carry the label
# `slow`, so `ctest -LE slow` runs the quick rest. Every test gets the machine fixture (plat_testing,
# platform/testing).
set(DRV_TEST_TIMEOUT 60)
set(DRV_SANITIZER_OPTIONS ${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp)
function(unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;SLOW" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${DRV_SANITIZER_OPTIONS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} plat_testing GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT ${DRV_TEST_TIMEOUT})
  if(T_SLOW)
    list(JOIN T_SLOW ":" slow)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${slow}" PROPERTIES ${properties})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${slow}" PROPERTIES ${properties} LABELS slow)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# missing_judge(name package): a test that fails, saying which package to install, in place of a test
# whose outside judge is not on this machine, so a missing judge is never a silently skipped check.
function(missing_judge name package)
  add_test(NAME ${name}.judge_missing COMMAND sh -c "echo '${package} is not installed: scripts/setup test installs it'; exit 1")
endfunction()

# bench(name SOURCES ... LIBS ...): a Google Benchmark executable, run by scripts/bench, never by CTest;
# the target `benchmarks` builds them all and only what they need.
if(NOT TARGET benchmarks)
  add_custom_target(benchmarks)
endif()
function(bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    message(WARNING "Google Benchmark not found: ${name} is not built")
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} bench_report)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
endfunction()

