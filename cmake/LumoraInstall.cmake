# What `cmake --install` puts in place besides the program itself (app/) and
# its documents (docs/): the driver, the desktop entry, icons, AppStream
# metadata and manual pages.
include(GNUInstallDirs)

set(LUMORA_APP_ID org.lumora.Lumora)
set(LUMORA_DIST ${CMAKE_SOURCE_DIR}/dist)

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
install(FILES ${LUMORA_DIST}/${LUMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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
