# What `cmake --install` puts in place besides the program itself (app/) and
# its documents (docs/): the driver, the desktop entry, icons, AppStream
# metadata and manual pages.
include(GNUInstallDirs)

set(LUMORA_APP_ID org.lumora.Lumora)
# AppStream asks for a lower-case component id; the desktop entry and the
# icons keep the name desktops already know.
set(LUMORA_COMPONENT_ID org.lumora.lumora)
set(LUMORA_DIST ${CMAKE_SOURCE_DIR}/dist)

set(LUMORA_PACKAGE_MAINTAINER "The Lumora developers <maintainers@lumora.invalid>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")
# Where the README and the screenshot are published; AppStream and the
# package's Homepage field point there.
set(LUMORA_HOMEPAGE "https://lumora.invalid/" CACHE STRING "Home page of the project, ending in /")

# The licence: the text beside the sources, its short form in the package.
configure_file(${LUMORA_DIST}/copyright.in ${CMAKE_BINARY_DIR}/dist/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora)

# The programs look for their documents in ../share/lumora from their own
# folder, so they stay in bin whatever CMAKE_INSTALL_BINDIR says.
if(TARGET lumora-drive)
  install(TARGETS lumora-drive RUNTIME DESTINATION bin)
endif()

# Manual pages are compressed the way Debian ships them; man reads either.
set(LUMORA_MAN_PAGES lumora-drive.1)
if(TARGET lumora)
  list(APPEND LUMORA_MAN_PAGES lumora.1)
endif()
find_program(LUMORA_GZIP gzip REQUIRED)
set(compressed_pages)
foreach(page IN LISTS LUMORA_MAN_PAGES)
  set(copy ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${LUMORA_DIST}/man/${page} ${copy}
    # -n keeps the source's time stamp out, so equal pages give equal files.
    COMMAND ${LUMORA_GZIP} -9nf ${copy}
    DEPENDS ${LUMORA_DIST}/man/${page}
    VERBATIM)
  list(APPEND compressed_pages ${copy}.gz)
endforeach()
add_custom_target(lumora_man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Without the window there is nothing for a desktop to start.
if(NOT TARGET lumora)
  return()
endif()

install(FILES ${LUMORA_DIST}/${LUMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(LUMORA_SCREENSHOT_URL "${LUMORA_HOMEPAGE}screenshots/main-window.png")
configure_file(${LUMORA_DIST}/${LUMORA_COMPONENT_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/dist/${LUMORA_COMPONENT_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/${LUMORA_COMPONENT_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The picture behind LUMORA_SCREENSHOT_URL, taken of the real window on a
# private Xvfb display. Without X tools, or when the window cannot be shown,
# the build goes on without it; nothing installs it, it is for publishing.
option(LUMORA_SCREENSHOT "Take the AppStream screenshot of the window under Xvfb" ON)
find_package(Python3 COMPONENTS Interpreter)
find_program(LUMORA_XVFB Xvfb)
find_program(LUMORA_XDOTOOL xdotool)
find_program(LUMORA_IMPORT import)
if(LUMORA_SCREENSHOT AND NOT LUMORA_SANITIZE AND Python3_Interpreter_FOUND AND TARGET lumora-drive
   AND LUMORA_XVFB AND LUMORA_XDOTOOL AND LUMORA_IMPORT)
  set(screenshot ${CMAKE_BINARY_DIR}/screenshots/main-window.png)
  add_custom_command(OUTPUT ${screenshot}
    COMMAND ${Python3_EXECUTABLE} ${LUMORA_DIST}/screenshot.py --optional $<TARGET_FILE:lumora>
            $<TARGET_FILE:lumora-drive> ${screenshot}
    DEPENDS lumora lumora-drive ${LUMORA_DIST}/screenshot.py
    COMMENT "Taking the screenshot of the window under Xvfb"
    VERBATIM)
  add_custom_target(lumora_screenshot ALL DEPENDS ${screenshot})
  # The build never fails over the picture; this test does when the script is broken.
  add_test(NAME lumora_install.screenshot
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/install_test.py screenshot
            ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} --gui)
  set_tests_properties(lumora_install.screenshot PROPERTIES TIMEOUT 300 LABELS install)
elseif(LUMORA_SCREENSHOT AND NOT LUMORA_SANITIZE)
  message(STATUS "No screenshot of the window: python3, Xvfb, xdotool or import (ImageMagick) missing")
endif()
install(FILES ${LUMORA_DIST}/${LUMORA_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Fixed-size icons are drawn from the SVG at build time, so the two never
# disagree; each size is rendered on its own pixel grid rather than scaled
# from another bitmap.
set(LUMORA_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(LUMORA_RSVG_CONVERT rsvg-convert)
if(NOT LUMORA_RSVG_CONVERT)
  message(WARNING "rsvg-convert (Debian: librsvg2-bin) not found: no PNG icons are built or installed")
  return()
endif()
set(icons)
foreach(size IN LISTS LUMORA_ICON_SIZES)
  set(folder ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${folder}/${LUMORA_APP_ID}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${LUMORA_RSVG_CONVERT} -w ${size} -h ${size} -o ${folder}/${LUMORA_APP_ID}.png
            ${LUMORA_DIST}/${LUMORA_APP_ID}.svg
    DEPENDS ${LUMORA_DIST}/${LUMORA_APP_ID}.svg
    VERBATIM)
  list(APPEND icons ${folder}/${LUMORA_APP_ID}.png)
  install(FILES ${folder}/${LUMORA_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(lumora_icons ALL DEPENDS ${icons})
