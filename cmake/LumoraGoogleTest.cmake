# GoogleTest. A cross-build compiles it from Debian's sources (package
# googletest) with the same compiler, as no library built for the target is
# installed; a native build uses the installed one.
if(CMAKE_CROSSCOMPILING)
  set(LUMORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross-build")
  if(NOT EXISTS ${LUMORA_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${LUMORA_GOOGLETEST_SOURCE} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${LUMORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its build names its libraries GTest::gtest and so on, as the installed
  # package does.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
