# migrata_library(<name> [DIR <path under src/>] [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Builds src/<dir>/*.cpp (dir defaults to <name>) into the static library
# migrata_<name> and, when tests are on, tests/<dir>/*.cpp into the one test
# program of that library, migrata_<name>_tests, whose tests carry the ctest
# label <name>. Sources are not searched in subfolders: a subfolder is its own
# library.
function(migrata_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${name})
  endif()
  set(target migrata_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.cpp)
  # A library whose folder holds no source yet is not built.
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp)
  if(MIGRATA_TESTS AND tests)
    set(test_target ${target}_tests)
    add_executable(${test_target} ${tests})
    target_include_directories(${test_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${test_target} PRIVATE ${target} ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testtmp)
    target_compile_definitions(${test_target} PRIVATE
                               MIGRATA_TEST_TMP="${CMAKE_BINARY_DIR}/testtmp")
    # A test that hangs fails after ten minutes instead of holding the whole run.
    gtest_discover_tests(${test_target}
                         PROPERTIES LABELS ${name} TIMEOUT 600
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
