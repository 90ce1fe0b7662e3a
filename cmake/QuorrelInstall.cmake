# Installs the program as a desktop program (GNUInstallDirs places) and packs it as a .deb.
# The QML is compiled into the program's resources, so there is none to install.
include(GNUInstallDirs)

set(QUORREL_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/data/linux")
set(QUORREL_APP_ID "${QUORREL_BUNDLE_IDENTIFIER}")
# The hicolor sizes the icon is drawn at besides its scalable form.
set(QUORREL_ICON_SIZES 16 24 32 48 64 128 256 512)

install(TARGETS quorrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop program's module, which the command-line entry loads to start the program.
install(TARGETS quorrel_desktop_program LIBRARY DESTINATION ${QUORREL_DESKTOP_PROGRAM_DIR})

install(FILES "${QUORREL_DATA_DIR}/applications/${QUORREL_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file("${QUORREL_DATA_DIR}/metainfo/${QUORREL_APP_ID}.metainfo.xml"
               "${CMAKE_CURRENT_BINARY_DIR}/data/${QUORREL_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/data/${QUORREL_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The man page, compressed as Debian keeps them.
configure_file("${QUORREL_DATA_DIR}/man/quorrel.1" "${CMAKE_CURRENT_BINARY_DIR}/data/quorrel.1" @ONLY)
find_program(QUORREL_GZIP gzip REQUIRED)
set(QUORREL_MAN_PAGE "${CMAKE_CURRENT_BINARY_DIR}/data/quorrel.1.gz")
add_custom_command(OUTPUT "${QUORREL_MAN_PAGE}"
  COMMAND ${QUORREL_GZIP} -9 -n -c "${CMAKE_CURRENT_BINARY_DIR}/data/quorrel.1" > "${QUORREL_MAN_PAGE}"
  DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/data/quorrel.1"
  COMMENT "Compressing the man page")
install(FILES "${QUORREL_MAN_PAGE}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The icon: the SVG as it is, and PNGs drawn from it at build time.
set(QUORREL_ICON_SVG "${QUORREL_DATA_DIR}/icons/${QUORREL_APP_ID}.svg")
install(FILES "${QUORREL_ICON_SVG}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(QUORREL_RSVG_CONVERT rsvg-convert REQUIRED)
set(QUORREL_ICON_PNGS)
foreach(size IN LISTS QUORREL_ICON_SIZES)
  set(png "${CMAKE_CURRENT_BINARY_DIR}/data/icons/${size}x${size}/${QUORREL_APP_ID}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/data/icons/${size}x${size}"
    COMMAND ${QUORREL_RSVG_CONVERT} --width=${size} --height=${size} --output "${png}" "${QUORREL_ICON_SVG}"
    DEPENDS "${QUORREL_ICON_SVG}"
    COMMENT "Drawing the ${size}x${size} icon")
  list(APPEND QUORREL_ICON_PNGS "${png}")
  install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# DDC/CI access: the i2c-dev module at boot and the rule that opens the I2C buses to the seat's
# user.
install(FILES "${QUORREL_DATA_DIR}/modules-load.d/quorrel-i2c-dev.conf" DESTINATION lib/modules-load.d)
install(FILES "${QUORREL_DATA_DIR}/udev/rules.d/60-quorrel-ddc.rules" DESTINATION lib/udev/rules.d)

# The documentation folder, as Debian keeps it: the README the popover points to, the licence in
# Debian's copyright format and the changelog, compressed.
set(QUORREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorrel)
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/README.md" "${QUORREL_DATA_DIR}/doc/copyright" DESTINATION ${QUORREL_DOC_DIR})
configure_file("${QUORREL_DATA_DIR}/doc/changelog" "${CMAKE_CURRENT_BINARY_DIR}/data/changelog" @ONLY)
set(QUORREL_CHANGELOG "${CMAKE_CURRENT_BINARY_DIR}/data/changelog.gz")
add_custom_command(OUTPUT "${QUORREL_CHANGELOG}"
  COMMAND ${QUORREL_GZIP} -9 -n -c "${CMAKE_CURRENT_BINARY_DIR}/data/changelog" > "${QUORREL_CHANGELOG}"
  DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/data/changelog"
  COMMENT "Compressing the changelog")
install(FILES "${QUORREL_CHANGELOG}" DESTINATION ${QUORREL_DOC_DIR})

add_custom_target(quorrel_installed_data ALL DEPENDS ${QUORREL_ICON_PNGS} "${QUORREL_MAN_PAGE}" "${QUORREL_CHANGELOG}")

# The .deb. Its Depends are the packages of the shared libraries the program links
# (dpkg-shlibdeps) and the QML modules it loads at run time, which no library link shows.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorrel)
set(CPACK_PACKAGE_VENDOR Tovarek)
set(CPACK_PACKAGE_CONTACT "Tovarek <quorrel@tovarek.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brightness for every display, volume for outputs without their own")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorrel lives in the tray. It gives every display a brightness control:
the built-in backlight, external monitors over DDC/CI or by software
dimming (X11, wlroots compositors). It gives audio outputs without hardware
volume a volume with mute, a 150 % boost and a soft limiter, takes the
brightness and volume keys, and shows each change with an on-screen
indicator. Commands such as \"quorrel brightness up\" reach the running
instance, so that a compositor's key bindings can call them.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tovarek.com/quorrel/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript")
set(CPACK_STRIP_FILES ON)
# DDC/CI without a reboot: the i2c group, the module and udev (postinst), undone by postrm.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${QUORREL_DATA_DIR}/debian/postinst;${QUORREL_DATA_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
