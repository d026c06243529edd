# Shared settings for every Lumora target.
add_library(lumora_options INTERFACE)
target_compile_options(lumora_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
target_include_directories(lumora_options INTERFACE ${CMAKE_SOURCE_DIR})
if(LUMORA_WARNINGS_AS_ERRORS)
  target_compile_options(lumora_options INTERFACE -Werror)
endif()
if(LUMORA_SANITIZE)
  target_compile_options(lumora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lumora_options INTERFACE -fsanitize=address,undefined)
endif()

# lumora_library(name folder-sources... DEPS libs...)
function(lumora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC lumora_options ${ARG_DEPS})
endfunction()

# The code under test is built as configured; the test code itself needs no
# optimisation, and unoptimised with line tables only it compiles in less than
# half the time.
set(LUMORA_TEST_COMPILE_OPTIONS -O0 -g1)

# What nearly every test reads before its own first line: parsed once for all
# test programs of a build instead of once for each of their files.
set(LUMORA_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdlib> <filesystem> <fstream> <functional> <map> <memory>
  <optional> <set> <string> <string_view> <vector>)
set(LUMORA_QT_TEST_PCH_HEADERS
  <QApplication> <QComboBox> <QHeaderView> <QLineEdit> <QListWidget> <QPushButton> <QString> <QTableView>
  <QTemporaryDir> <QTest> <QTimer> <QWidget>)

# lumora_test_pch(name [QT]): the target whose precompiled header the test
# programs reuse. A header is reused only by code compiled with the flags it
# was made with, so it is made with those of a test program: a Qt program's
# take Qt's definitions and position-independent code.
function(lumora_test_pch name)
  cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE lumora_options GTest::gtest)
  target_compile_options(${name} PRIVATE ${LUMORA_TEST_COMPILE_OPTIONS})
  set(headers ${LUMORA_TEST_PCH_HEADERS})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    list(APPEND headers ${LUMORA_QT_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# lumora_test(name SOURCES ... DEPS ... [QT] [LINUX_SOURCES ...] [WINDOWS_SOURCES ...] [SHARDS n])
# Each test is named and labelled after its folder (capacity.MemoBook.X, label
# capacity), so one folder's tests run alone: ctest -L capacity. Sources of
# facts one system alone has go in LINUX_SOURCES or WINDOWS_SOURCES; a test
# program of Windows-only sources is labelled windows instead of its folder.
function(lumora_test name)
  cmake_parse_arguments(ARG "QT" "SHARDS" "SOURCES;DEPS;LINUX_SOURCES;WINDOWS_SOURCES" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(labels "${folder}")
  if(WIN32)
    list(APPEND ARG_SOURCES ${ARG_WINDOWS_SOURCES})
    # One label only: test discovery passes no list as a property value.
    if(ARG_WINDOWS_SOURCES AND NOT ARG_SOURCES STREQUAL ARG_WINDOWS_SOURCES)
      message(FATAL_ERROR "${name}: Windows-only sources go in a test program of their own")
    endif()
    if(ARG_WINDOWS_SOURCES)
      set(labels windows)
    endif()
  else()
    list(APPEND ARG_SOURCES ${ARG_LINUX_SOURCES})
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE lumora_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE ${LUMORA_TEST_COMPILE_OPTIONS})
  if(ARG_QT)
    lumora_test_pch(lumora_qt_test_pch QT)
    target_precompile_headers(${name} REUSE_FROM lumora_qt_test_pch)
  else()
    lumora_test_pch(lumora_test_pch)
    target_precompile_headers(${name} REUSE_FROM lumora_test_pch)
  endif()
  set(properties TIMEOUT 300 LABELS "${labels}")
  if(ARG_QT)
    list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  # Under the emulator a process start costs more than most tests take: a
  # program given SHARDS runs as that many processes, each a share of its tests.
  if(CMAKE_CROSSCOMPILING AND ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${folder}.${name}.shard${shard} COMMAND ${name})
      set_tests_properties(${folder}.${name}.shard${shard} PROPERTIES ${properties}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
    return()
  endif()
  # A cross-built test lists its tests through the emulator when ctest runs,
  # not while building, so that the build needs no running Wine.
  set(discovery)
  if(CMAKE_CROSSCOMPILING)
    set(discovery DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${folder}." ${discovery} PROPERTIES ${properties})
endfunction()
