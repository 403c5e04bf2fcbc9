# One Debian package of all the programs, the kit for door authors, the
# door server's unit, its configuration and the man pages:
#   cmake --build build/release && (cd build/release && cpack -G DEB)
# The maintainer scripts (tools/doord/debian) make the server's user and
# state directory, put the configuration in /etc unless one is there, and
# start the service where systemd runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME molvan-doorkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "MOLVAN Software")
set(CPACK_PACKAGE_CONTACT "MOLVAN door kit <doorkit@molvan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door kit, its doors and a door server for every board")
set(CPACK_PACKAGE_DESCRIPTION "The MOLVAN door kit carries a bulletin board caller's session for a door:
drop files of today's boards, the caller's line (telnet, rlogin, stdio, a
serial port), the sysop's screen and keys, supervision and the board's exit
codes. The package holds the doors topwriters, bulletin and oneliners, the board tool
mkboard, the sysop's molvan-console and molvan-wall, the door server
molvan-doord with its systemd unit, and the kit's library and headers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/tools/doord/debian/postinst
    ${PROJECT_SOURCE_DIR}/tools/doord/debian/prerm ${PROJECT_SOURCE_DIR}/tools/doord/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
