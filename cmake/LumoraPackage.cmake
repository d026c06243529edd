# `cpack -G DEB` in the build folder makes a Debian package of what
# `cmake --install` puts in place, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR "The Lumora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fill writable discs with as little waste as possible")
set(CPACK_PACKAGE_DESCRIPTION [=[
Lumora lists the files of a folder and shows the total size of the checked
files against the capacity of a DVD, a CD or a size you type. 自動選択 fills
one disc as full as possible, 振り分け spreads the files over as few discs as
possible, and the checked files are then moved or copied into one folder,
their paths written into a CSV or text list, or the files written into an ISO
image (Rock Ridge and Joliet) for a burning program. Lumora burns nothing.

The texts of the window are in Japanese. The package also holds lumora-drive,
which runs the window without a screen from a script and prints its state as
JSON.]=])
set(CPACK_PACKAGE_HOMEPAGE_URL "${LUMORA_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build tree; the package gets lean binaries.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMORA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Libraries the binaries link come from dpkg-shlibdeps; what they load at run
# time without linking it is named here: Qt's platform plugins (no window
# without them), the opener of the manual, and fonts with Japanese glyphs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET lumora)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-cjk | fonts-ipafont-gothic")
endif()

include(CPack)
