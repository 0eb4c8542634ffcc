# Precompiled headers. Every source includes the same heavy headers (the C++
# library's, and GoogleTest's in the tests, Qt's in qtui); with MIGRATA_PCH they
# are compiled once per kind of target instead of once per source. A precompiled
# header is only used with the flags it was made with, so there is one for the
# libraries and the support programs, one for the test programs, and one each for
# qtui and its tests, which Qt compiles as position-independent code. The anchors
# are object libraries of one empty source that only make a header for the others
# (REUSE_FROM); GCC warns (-Winvalid-pch) if one cannot be used.
set(MIGRATA_STD_PCH <algorithm> <array> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <string_view> <vector>)
set(MIGRATA_TEST_PCH ${MIGRATA_STD_PCH} <gtest/gtest.h>)
set(MIGRATA_QT_PCH <QApplication> <QCheckBox> <QDialog> <QFontMetrics> <QKeyEvent> <QLabel>
    <QPainter> <QProgressBar> <QPushButton> <QScreen> <QStyle> <QTimer> <QVBoxLayout> <QWidget>)

# migrata_pch_anchors(): the anchors migrata_std_pch and, with the tests,
# migrata_test_pch.
function(migrata_pch_anchors)
  if(NOT MIGRATA_PCH)
    return()
  endif()
  add_library(migrata_std_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_link_libraries(migrata_std_pch PRIVATE Threads::Threads)
  target_precompile_headers(migrata_std_pch PRIVATE ${MIGRATA_STD_PCH})
  if(MIGRATA_TESTS)
    add_library(migrata_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
    target_link_libraries(migrata_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_compile_definitions(migrata_test_pch PRIVATE MIGRATA_TEST_TMP="${CMAKE_BINARY_DIR}/testtmp")
    target_precompile_headers(migrata_test_pch PRIVATE ${MIGRATA_TEST_PCH})
  endif()
endfunction()

# migrata_pch(<target> STD|TEST [<headers>...]): <target> compiles with the
# anchor's header (STD: migrata_std_pch, TEST: migrata_test_pch) or, given
# headers, with its own of the anchor's and those.
function(migrata_pch target kind)
  if(NOT MIGRATA_PCH)
    return()
  endif()
  string(TOLOWER ${kind} anchor)
  if(ARGN)
    target_precompile_headers(${target} PRIVATE ${MIGRATA_${kind}_PCH} ${ARGN})
  else()
    target_precompile_headers(${target} REUSE_FROM migrata_${anchor}_pch)
  endif()
endfunction()

# migrata_library(<name> [DIR <path under src/>] [DEPS <targets>...] [TEST_DEPS <targets>...]
#                 [PCH <headers>...] [TEST_PCH <headers>...])
#
# Builds src/<dir>/*.cpp (dir defaults to <name>) into the static library
# migrata_<name> and, when tests are on, tests/<dir>/*.cpp into the one test
# program of that library, migrata_<name>_tests, whose tests carry the ctest
# label <name>. Sources are not searched in subfolders: a subfolder is its own
# library. PCH and TEST_PCH name headers the library or its test program
# precompiles in a header of its own, beside the shared ones.
function(migrata_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;TEST_DEPS;PCH;TEST_PCH" ${ARGN})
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
  migrata_pch(${target} STD ${ARG_PCH})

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
    migrata_pch(${test_target} TEST ${ARG_TEST_PCH})
    # A test that hangs fails after ten minutes instead of holding the whole run.
    gtest_discover_tests(${test_target}
                         PROPERTIES LABELS ${name} TIMEOUT 600
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
