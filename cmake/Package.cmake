# The Debian package: `cpack -G DEB` in a build tree (see the README). The program, its Help
# documents and its desktop files come from the install rules; this adds what Debian asks of
# every package (copyright, changelog, manual page) and describes the package.
set(VELUMEN_PACKAGE_MAINTAINER "NOVLUX <support@novlux.example>" CACHE STRING
    "The package's Maintainer field: a name and an e-mail address")

# Day and month of the release for the changelog's RFC 2822 date (Zeller's congruence).
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${VELUMEN_RELEASE_DATE}")
set(year ${CMAKE_MATCH_1})
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")
set(zyear ${year})
set(zmonth ${month})
if(month LESS 3)
  math(EXPR zmonth "${month} + 12")
  math(EXPR zyear "${year} - 1")
endif()
math(EXPR weekday "(${day} + (13 * (${zmonth} + 1)) / 5 + ${zyear} + ${zyear} / 4 - ${zyear} / 100 + ${zyear} / 400) % 7")
set(day_names Sat Sun Mon Tue Wed Thu Fri)
list(GET day_names ${weekday} weekday_name)
math(EXPR month_index "${month} - 1")
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET month_names ${month_index} month_name)
set(VELUMEN_RELEASE_YEAR ${year})
set(VELUMEN_RELEASE_DATE_RFC2822 "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000")

# The licence agreement of the Help menu is the package's licence, in the copyright file's
# indented form: every line one space in, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/docs/help/licence.md licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n" "\n " licence " ${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
set(VELUMEN_LICENCE_TEXT "${licence}")

set(package_dir ${PROJECT_BINARY_DIR}/package)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/velumen)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${package_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${package_dir}/changelog @ONLY)
set(compressed)
foreach(pair "${package_dir}/changelog|${package_dir}/changelog.gz"
             "${PROJECT_SOURCE_DIR}/packaging/velumen.1|${package_dir}/velumen.1.gz"
             "${PROJECT_SOURCE_DIR}/packaging/velumen-media.1|${package_dir}/velumen-media.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  # Debian wants these compressed to the maximum, without a time stamp or a name inside.
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${source} ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(velumen_package_docs ALL DEPENDS ${compressed})
install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${package_dir}/velumen.1.gz ${package_dir}/velumen-media.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velumen)
set(CPACK_PACKAGE_VENDOR NOVLUX)
set(CPACK_PACKAGE_CONTACT "${VELUMEN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "widescreen backgrounds for lyrics, events and presentations")
set(CPACK_PACKAGE_DESCRIPTION "Velumen makes widescreen backgrounds for worship lyrics, events and
presentations: still pictures with the OpenAI image API and moving
backgrounds with Google's Gemini video API, paid for with the user's own
API keys. Moving backgrounds are blended on this computer into seamless
loops. Every result goes into a local library that can be searched,
previewed under sample lyrics and exported as PNG or MP4 files with a
shade and a logo.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT VELUMEN_UPDATE_HOST STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VELUMEN_UPDATE_HOST}${VELUMEN_PRODUCT_PATH}")
endif()
# The libraries the program links come from dpkg-shlibdeps; the QML modules and plugins it
# loads at run time are named here: the window's imports, what QtQuick.Dialogs' own file
# panels use, and the SVG plugin for the icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, \
qml6-module-qtquick-shapes, qml6-module-qtqml-workerscript, \
qml6-module-qt-labs-folderlistmodel, libqt6svg6")
# With a platform theme the file panels are the desktop's own; Wayland sessions run natively;
# libgs-common holds the SWOP profile assumed for CMYK pictures that carry none.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme, qt6-wayland, libgs-common")
include(CPack)
