# ziro_add_gtest(NAME [MACHINE] SOURCES src... LIBS lib...): one GoogleTest executable run
# through CTest. With MACHINE every test runs on a machine of its own
# (tests/common/machine_per_test.cc), made before the test and destroyed after it.
#
# Test code itself is compiled without optimisation (the simulator libraries it links keep
# theirs) and shares one precompiled GoogleTest header: most of the build is test code.
if(ZIRO_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # An executable like the tests, so that the header is compiled with their settings.
  add_executable(ziro_test_pch ${CMAKE_SOURCE_DIR}/cmake/test_pch.cc)
  target_link_libraries(ziro_test_pch PRIVATE GTest::gtest GTest::gtest_main pthread)
  target_compile_options(ziro_test_pch PRIVATE -O0)
  target_precompile_headers(ziro_test_pch PRIVATE
    <gtest/gtest.h> <cstdint> <cstring> <string> <vector> <functional> <memory>)

  add_library(ziro_test_machine OBJECT ${CMAKE_SOURCE_DIR}/tests/common/machine_per_test.cc)
  target_link_libraries(ziro_test_machine PUBLIC ziro_system GTest::gtest)
  target_compile_options(ziro_test_machine PRIVATE -O0)
endif()

function(ziro_add_gtest name)
  cmake_parse_arguments(ARG "MACHINE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main pthread)
  if(ARG_MACHINE)
    target_link_libraries(${name} PRIVATE ziro_test_machine ziro_system)
  endif()
  target_compile_options(${name} PRIVATE -O0)
  target_precompile_headers(${name} REUSE_FROM ziro_test_pch)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ZIRO_TARGET_DIR=${CMAKE_BINARY_DIR}/target")
endfunction()
