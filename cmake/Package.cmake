# A Debian package of the install rules (cmake/Install.cmake): `cpack --config
# <build>/CPackConfig.cmake` writes <build>/quorivane-dashboard_<version>_<arch>.deb.

set(QUORIVANE_PACKAGE_MAINTAINER "Quorivane developers <packaging@quorivane.app>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorivane-dashboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorivane)
set(CPACK_PACKAGE_CONTACT ${QUORIVANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Keeps a collection of AI-generated images in order")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build is RelWithDebInfo; the package needs no debugging symbols.
set(CPACK_STRIP_FILES ON)
# cpack packs what is built (`make package` builds first) instead of building every target of
# the tree, tests and sanitizer builds included, before it starts.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORIVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description under the summary; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quorivane Character Dashboard keeps the pictures made with image generators in
order. The collection is an ordinary folder tree under one folder you choose:
every character, location and project has a folder of its own with its
pictures, videos and a small record of its name and prompt.

The app shows the collection as cards and item pages with galleries, imports
dropped pictures and hands folders and files to the file manager and text
editor. It speaks English and German.")
# Dependencies come from the libraries the executable and the bridge module link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Folders and files are handed to the desktop through xdg-open. Prompts are often Japanese,
# Chinese or Korean; without a font that has their characters they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-cjk")

include(CPack)
