# What can be built. Parts that have no Windows form yet are left out of a
# Windows build by default; each option names the folders it takes away.
if(WIN32)
  set(lumora_linux_only_default OFF)
else()
  set(lumora_linux_only_default ON)
endif()

option(LUMORA_WITH_QT "Build the Qt window and the lumora program" ${lumora_linux_only_default})
# Off, a build makes the programs and only the tests of their package: the
# continuous integration runs every other test in its sanitizer build.
option(LUMORA_WITH_UNIT_TESTS "Build the test programs and the driver's scripted tests" ON)
option(LUMORA_WITH_BENCH "Build the benchmarks" ${lumora_linux_only_default})
option(LUMORA_WITH_SETTINGS_STORE
  "Build the settings store (SQLite on Linux, the system's registry on Windows) and the saved settings above it" ON)
# On Windows libisofs is built from Debian's source (LumoraLibisofsMingw.cmake).
option(LUMORA_WITH_IMAGING "Build ISO image writing on libisofs and the disc measures that use it" ON)
# The system calls and the whole-file writer are built everywhere.
option(LUMORA_WITH_FILE_OPERATION "Build the file operation and everything above it" ON)
option(LUMORA_WITH_DIALOGS "Build the packaging, the dialog and the driver program" ON)

# lumora_leave_out(folders...): takes folders out of LUMORA_FOLDERS.
macro(lumora_leave_out)
  list(REMOVE_ITEM LUMORA_FOLDERS ${ARGN})
endmacro()

macro(lumora_apply_options)
  if(NOT WIN32)
    lumora_leave_out(platform/win32 platform/win32/desktop)
  endif()
  # On Windows the program stands on the native desktop instead of Qt.
  if(NOT LUMORA_WITH_QT)
    lumora_leave_out(platform/qt)
    if(NOT WIN32)
      lumora_leave_out(app)
    endif()
  endif()
  if(NOT LUMORA_WITH_BENCH)
    lumora_leave_out(bench)
  endif()
  if(NOT LUMORA_WITH_SETTINGS_STORE)
    lumora_leave_out(platform/registry settings)
  endif()
  if(NOT LUMORA_WITH_IMAGING)
    lumora_leave_out(imaging capacity)
  endif()
  if(NOT LUMORA_WITH_FILE_OPERATION)
    lumora_leave_out(platform/fileop platform/scripted platform/win32/desktop)
  endif()
  # The dialogs and what stands on them need all of the above.
  if(NOT (LUMORA_WITH_DIALOGS AND LUMORA_WITH_SETTINGS_STORE AND LUMORA_WITH_IMAGING AND LUMORA_WITH_FILE_OPERATION))
    lumora_leave_out(packaging dialogs tools app docs)
  endif()
endmacro()
