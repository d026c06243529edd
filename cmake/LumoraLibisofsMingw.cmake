# libisofs for a Windows build: Debian's source package of the version that
# Debian 12 ships to Linux, with Debian's patches, built as a static library
# over platform/win32/posixshim, so that both systems master images with the
# same code. Nothing of it is kept in our tree: the package is taken from a
# folder given in LUMORA_LIBISOFS_SOURCE_PACKAGE, else from apt's deb-src
# sources, else from the Debian archive, and checked against the hashes of
# its signed .dsc before it is unpacked into the build folder.
#
# Defines the target lumora_libisofs.
set(lumora_libisofs_version 1.5.4)
set(lumora_libisofs_debian_version ${lumora_libisofs_version}-1)
set(lumora_libisofs_files
  libisofs_${lumora_libisofs_version}.orig.tar.gz
  libisofs_${lumora_libisofs_debian_version}.debian.tar.xz)
set(lumora_libisofs_sha256
  aaa0ed80a7501979316f505b0b017f29cba0ea5463b751143bad2c360215a88e
  f0c31af1d71daeb80fac36809a2d1f4c966a26045a6b7e94b2157af78c3e54f9)
set(LUMORA_LIBISOFS_SOURCE_PACKAGE "" CACHE PATH
  "A folder holding Debian's source package of libisofs ${lumora_libisofs_debian_version}, for a build without the network")

set(lumora_libisofs_root ${CMAKE_BINARY_DIR}/_deps/libisofs)
set(lumora_libisofs_package ${lumora_libisofs_root}/package)
set(lumora_libisofs_source ${lumora_libisofs_root}/libisofs-${lumora_libisofs_version})
file(MAKE_DIRECTORY ${lumora_libisofs_package})

function(lumora_libisofs_has_package out)
  set(complete TRUE)
  foreach(name hash IN ZIP_LISTS lumora_libisofs_files lumora_libisofs_sha256)
    set(file ${lumora_libisofs_package}/${name})
    if(EXISTS ${file})
      file(SHA256 ${file} actual)
      if(NOT actual STREQUAL hash)
        message(WARNING "libisofs: ${name} is not Debian's; fetching it again")
        file(REMOVE ${file})
        set(complete FALSE)
      endif()
    else()
      set(complete FALSE)
    endif()
  endforeach()
  set(${out} ${complete} PARENT_SCOPE)
endfunction()

lumora_libisofs_has_package(lumora_libisofs_ready)
if(NOT lumora_libisofs_ready AND LUMORA_LIBISOFS_SOURCE_PACKAGE)
  foreach(name IN LISTS lumora_libisofs_files)
    if(EXISTS ${LUMORA_LIBISOFS_SOURCE_PACKAGE}/${name})
      file(COPY ${LUMORA_LIBISOFS_SOURCE_PACKAGE}/${name} DESTINATION ${lumora_libisofs_package})
    endif()
  endforeach()
  lumora_libisofs_has_package(lumora_libisofs_ready)
endif()
if(NOT lumora_libisofs_ready)
  find_program(LUMORA_APT_GET apt-get)
  if(LUMORA_APT_GET)
    message(STATUS "libisofs: apt-get source --download-only libisofs=${lumora_libisofs_debian_version}")
    execute_process(
      COMMAND ${LUMORA_APT_GET} source --download-only libisofs=${lumora_libisofs_debian_version}
      WORKING_DIRECTORY ${lumora_libisofs_package}
      RESULT_VARIABLE apt_result OUTPUT_QUIET ERROR_QUIET)
    lumora_libisofs_has_package(lumora_libisofs_ready)
  endif()
endif()
if(NOT lumora_libisofs_ready)
  foreach(name hash IN ZIP_LISTS lumora_libisofs_files lumora_libisofs_sha256)
    set(file ${lumora_libisofs_package}/${name})
    if(NOT EXISTS ${file})
      message(STATUS "libisofs: fetching ${name} from the Debian archive")
      file(DOWNLOAD https://deb.debian.org/debian/pool/main/libi/libisofs/${name} ${file}
        EXPECTED_HASH SHA256=${hash} STATUS status)
      list(GET status 0 code)
      if(NOT code EQUAL 0)
        file(REMOVE ${file})
        message(FATAL_ERROR "libisofs: ${name} could not be fetched (${status}). Add a deb-src source to apt "
          "or set LUMORA_LIBISOFS_SOURCE_PACKAGE to a folder that holds it, or build with -DLUMORA_WITH_IMAGING=OFF.")
      endif()
    endif()
  endforeach()
endif()

# Unpacked again whenever the package or the patches change.
set(lumora_libisofs_stamp ${lumora_libisofs_source}/.lumora-unpacked)
string(JOIN " " lumora_libisofs_wanted ${lumora_libisofs_sha256})
set(lumora_libisofs_unpacked "")
if(EXISTS ${lumora_libisofs_stamp})
  file(READ ${lumora_libisofs_stamp} lumora_libisofs_unpacked)
endif()
if(NOT lumora_libisofs_unpacked STREQUAL lumora_libisofs_wanted)
  file(REMOVE_RECURSE ${lumora_libisofs_source})
  list(GET lumora_libisofs_files 0 orig)
  list(GET lumora_libisofs_files 1 debian)
  file(ARCHIVE_EXTRACT INPUT ${lumora_libisofs_package}/${orig} DESTINATION ${lumora_libisofs_root})
  file(ARCHIVE_EXTRACT INPUT ${lumora_libisofs_package}/${debian} DESTINATION ${lumora_libisofs_source})
  # Debian's patches, in the order of their series, as dpkg-source applies them.
  set(series ${lumora_libisofs_source}/debian/patches/series)
  set(patches)
  if(EXISTS ${series})
    file(STRINGS ${series} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(line)
        string(REGEX REPLACE "[ \t].*" "" line "${line}")
        list(APPEND patches ${line})
      endif()
    endforeach()
  endif()
  if(patches)
    find_program(LUMORA_PATCH patch REQUIRED)
  endif()
  foreach(name IN LISTS patches)
    execute_process(
      COMMAND ${LUMORA_PATCH} -p1 --forward --batch -i ${lumora_libisofs_source}/debian/patches/${name}
      WORKING_DIRECTORY ${lumora_libisofs_source} RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "libisofs: Debian's patch ${name} does not apply")
    endif()
  endforeach()
  list(LENGTH patches count)
  message(STATUS "libisofs: ${lumora_libisofs_debian_version} unpacked with ${count} patches of Debian's")
  file(WRITE ${lumora_libisofs_stamp} "${lumora_libisofs_wanted}")
endif()

if(NOT TARGET lumora_posixshim)
  add_subdirectory(${CMAKE_SOURCE_DIR}/platform/win32/posixshim ${CMAKE_BINARY_DIR}/platform/win32/posixshim)
endif()

# Every file of the library as its Makefile.am lists them but the external
# filters, which start programs through fork() and pipes: Windows has
# neither, and nothing here uses them. aaip_0_2.c includes the file of
# attribute calls for the system itself (the dummy one here).
set(lumora_libisofs_names
  builder node tree find image fsource fs_local fs_image messages libiso_msgs stream filter
  filters/zisofs filters/gzip util util_rbtree util_htable filesrc ecma119 ecma119_tree buffer
  rockridge rockridge_read joliet hfsplus hfsplus_decompose hfsplus_classes hfsplus_case
  eltorito system_area make_isohybrid_mbr iso1999 data_source aaip_0_2 md5)
list(TRANSFORM lumora_libisofs_names PREPEND ${lumora_libisofs_source}/libisofs/ OUTPUT_VARIABLE lumora_libisofs_sources)
list(TRANSFORM lumora_libisofs_sources APPEND .c)
add_library(lumora_libisofs STATIC ${lumora_libisofs_sources})
# What configure finds on Debian, less ACLs, extended attributes, zlib and
# libjte, none of which images of ours use.
target_compile_definitions(lumora_libisofs PRIVATE _GNU_SOURCE HAVE_STDINT_H HAVE_INTTYPES_H Libisofs_use_os_dummY)
# Not our code: its warnings are its own.
target_compile_options(lumora_libisofs PRIVATE -w)
set_target_properties(lumora_libisofs PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
target_include_directories(lumora_libisofs SYSTEM PUBLIC ${lumora_libisofs_source})
target_link_libraries(lumora_libisofs PUBLIC lumora_posixshim Threads::Threads)
