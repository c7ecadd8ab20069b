# What a node needs beside the programs and their pages: the service units,
# the inetd line, the call log's logrotate file, and (ZEVUR_DEBIAN) the
# Debian package made by CPack. Included at the end of the top CMakeLists.
set(ZEVUR_USER "zevur" CACHE STRING "User (and group) the shipped units and the inetd line run the door as")
set(ZEVUR_GAME_DIR "/var/lib/zevur" CACHE PATH "Game directory the shipped units, inetd line and logrotate file name")
# The one place that names the monitor socket directory of the units' nodes:
# the units point the door at it, the tmpfiles.d entry makes it at boot, and
# zevur-monitor looks into it (monitor/MonitorPath.h).
set(ZEVUR_RUN_DIR "/run/zevur" CACHE PATH "Monitor socket directory of the units' nodes, made by the tmpfiles.d entry")
target_compile_definitions(zevur_monitor PRIVATE ZEVUR_RUN_DIR="${ZEVUR_RUN_DIR}")

# A prefix of /usr puts the configuration in /etc and the units where
# systemd's own are; any other prefix keeps everything under itself (and
# relative, so that cmake --install --prefix moves it all).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  find_package(PkgConfig QUIET)
  pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
  if(NOT systemd_unit_dir)
    set(systemd_unit_dir /lib/systemd/system)
  endif()
  set(ZEVUR_SYSTEMD_UNIT_DIR "${systemd_unit_dir}" CACHE PATH "Where the systemd units are installed")
  set(zevur_logrotate_dest ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d)
  set(zevur_tmpfiles_dest /usr/lib/tmpfiles.d)
else()
  # (systemd reads units and tmpfiles.d entries under /usr/local/lib too.)
  set(ZEVUR_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE PATH "Where the systemd units are installed")
  set(zevur_tmpfiles_dest lib/tmpfiles.d)
  # logrotate reads /etc/logrotate.d alone: a /usr/local install puts its
  # file there; any other prefix keeps it under itself (the sysop's guide
  # says what to link).
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(zevur_logrotate_dest /etc/logrotate.d)
  else()
    set(zevur_logrotate_dest ${CMAKE_INSTALL_SYSCONFDIR}/logrotate.d)
  endif()
endif()

set(zevur_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(zevur_packaging_out ${CMAKE_BINARY_DIR}/packaging)
foreach(unit zevur-telnet.socket zevur-telnet@.service zevur-serial@.service zevur-web.service)
  configure_file(${zevur_packaging}/systemd/${unit}.in ${zevur_packaging_out}/systemd/${unit} @ONLY)
  install(FILES ${zevur_packaging_out}/systemd/${unit} DESTINATION ${ZEVUR_SYSTEMD_UNIT_DIR})
endforeach()
configure_file(${zevur_packaging}/logrotate/zevur.in ${zevur_packaging_out}/logrotate/zevur @ONLY)
install(FILES ${zevur_packaging_out}/logrotate/zevur DESTINATION ${zevur_logrotate_dest})
configure_file(${zevur_packaging}/tmpfiles/zevur.conf.in ${zevur_packaging_out}/tmpfiles/zevur.conf @ONLY)
install(FILES ${zevur_packaging_out}/tmpfiles/zevur.conf DESTINATION ${zevur_tmpfiles_dest})
configure_file(${zevur_packaging}/inetd/inetd.conf.in ${zevur_packaging_out}/inetd/inetd.conf @ONLY)
install(FILES ${zevur_packaging_out}/inetd/inetd.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The README and the guides beside the examples (zevur(1) points to them).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.installed DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME README)
file(GLOB zevur_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${zevur_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT ZEVUR_DEBIAN)
  # The user, group and directories the units name (the package's
  # maintainer scripts make them themselves), and the licence.
  configure_file(${zevur_packaging}/setup-node.sh.in ${zevur_packaging_out}/setup-node.sh @ONLY)
  install(PROGRAMS ${zevur_packaging_out}/setup-node.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/zevur)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  return()
endif()

# Debian wants manual pages and the changelog compressed with gzip -9n (no
# name or time stamp, so the package is the same for the same sources).
find_program(ZEVUR_GZIP gzip REQUIRED)
set(compressed)
file(GLOB deb_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-9])
foreach(page ${deb_man_pages} ${zevur_packaging}/debian/changelog)
  get_filename_component(name ${page} NAME)
  set(out ${zevur_packaging_out}/gz/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zevur_packaging_out}/gz
    COMMAND sh -c "${ZEVUR_GZIP} -9n -c \"$1\" >\"$2\"" sh ${page} ${out}
    DEPENDS ${page} VERBATIM)
  list(APPEND compressed ${out})
  if(name MATCHES "\\.([1-9])$")
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${CMAKE_MATCH_1})
  endif()
endforeach()
add_custom_target(zevur_compressed_docs ALL DEPENDS ${compressed})
install(FILES ${zevur_packaging_out}/gz/changelog.gz ${zevur_packaging}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

foreach(script postinst postrm conffiles)
  configure_file(${zevur_packaging}/debian/${script}.in ${zevur_packaging_out}/debian/${script} @ONLY)
endforeach()
configure_file(${zevur_packaging}/debian/prerm ${zevur_packaging_out}/debian/prerm COPYONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zevur)
set(CPACK_PACKAGE_VERSION 1.00)
# A placeholder of the project's own: .invalid never resolves (RFC 2606),
# so no mail reaches a stranger's domain before the project has an address.
set(CPACK_PACKAGE_CONTACT "Zevur developers <zevur@example.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "logrotate, systemd | openbsd-inetd, websocketd")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spy module door of a space-conquest BBS game")
set(CPACK_PACKAGE_DESCRIPTION "Zevur is the spy module of a turn-based space-conquest door game for
bulletin board systems. A BBS (through the host game) starts it for one
caller on one node, on the host game's shared files.

The package holds the door, zevur-world (sample worlds), zevur-spies (the
spy records) and zevur-monitor (the console of running nodes), a systemd
socket unit for telnet nodes, a unit for serial lines, an inetd line and a
logrotate file for the call log.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${zevur_packaging_out}/debian/postinst ${zevur_packaging_out}/debian/prerm
  ${zevur_packaging_out}/debian/postrm ${zevur_packaging_out}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
