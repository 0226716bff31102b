# ziro_add_gtest(NAME SOURCES src... LIBS lib...): one GoogleTest executable run through CTest.
if(ZIRO_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(ziro_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main pthread)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ZIRO_TARGET_DIR=${CMAKE_BINARY_DIR}/target")
endfunction()
