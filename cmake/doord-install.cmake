# The door server as a service: its systemd unit (ExecStart in the prefix
# it is installed to, which a package may choose at install time), the
# configuration a package puts in /etc (share/molvan-doorkit) and the whole
# example (share/doc/molvan-doorkit/examples), and every program's man page.
install(CODE "
  set(unit_in \"${PROJECT_SOURCE_DIR}/tools/doord/molvan-doord.service.in\")
  set(BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(unit_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  configure_file(\${unit_in} \"\${unit_dir}/molvan-doord.service\" @ONLY)
  message(STATUS \"Installing: \${unit_dir}/molvan-doord.service\")")
install(FILES ${PROJECT_SOURCE_DIR}/tools/doord/default.toml DESTINATION ${CMAKE_INSTALL_DATADIR}/molvan-doorkit
        RENAME molvan-doord.toml)
install(FILES ${PROJECT_SOURCE_DIR}/tools/doord/molvan-doord.toml ${PROJECT_SOURCE_DIR}/tools/doord/default.toml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/molvan-doorkit/examples)

find_program(MOLVAN_GZIP gzip REQUIRED)
set(man_pages)
foreach(page topwriters.1 bulletin.1 oneliners.1 mkboard.1 molvan-console.1 molvan-wall.1 molvan-doord.8
                 molvan-doord.toml.5)
  set(src ${PROJECT_SOURCE_DIR}/docs/man/${page})
  set(out ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${MOLVAN_GZIP} -9 -n -c ${src} > ${out}
                     DEPENDS ${src} COMMENT "Compressing the man page ${page}")
  list(APPEND man_pages ${out})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
