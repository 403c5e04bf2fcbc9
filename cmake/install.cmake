# The kit as a library for door authors: one static archive of every part
# (libmolvandoorkit.a, the target MolvanDoorKit::kit), the headers a door
# includes (molvan/door.h, or molvan/kit.h with the public headers behind
# it), a CMake package (find_package(MolvanDoorKit)) and a pkg-config file
# (molvandoorkit.pc), both giving the headers as system headers, so that a
# door's own warnings are its own; with them the programs: molvan-console
# for the sysop, the top-writers door, the example doors and the board
# tool, and the sample board that the board tool writes
# (share/molvandoorkit/sample/board.json).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MOLVAN_KIT_PARTS pc_dos pc_video pc_keyboard pc_hw pc_line pc_fossil pc_front
    kit_util kit_core kit_serial kit_console kit_output kit_input kit_session kit_facade)
set(objects)
foreach(part IN LISTS MOLVAN_KIT_PARTS)
  list(APPEND objects $<TARGET_OBJECTS:${part}>)
endforeach()
# The archive links by itself: no order among the parts, no cycles.
add_library(molvandoorkit STATIC ${objects})
set_target_properties(molvandoorkit PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
pkg_check_modules(MOLVAN_KIT_TERMKEY REQUIRED IMPORTED_TARGET termkey)
pkg_check_modules(MOLVAN_KIT_TELNET REQUIRED IMPORTED_TARGET libtelnet)
target_link_libraries(molvandoorkit INTERFACE PkgConfig::MOLVAN_KIT_TERMKEY PkgConfig::MOLVAN_KIT_TELNET
                      Threads::Threads fmt::fmt-header-only)
target_include_directories(molvandoorkit INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_features(molvandoorkit INTERFACE cxx_std_20)
add_library(MolvanDoorKit::kit ALIAS molvandoorkit)

# A kit built with the sanitizers needs their run time in every door.
set(MOLVAN_KIT_LINK_OPTIONS "")
if(MOLVAN_SANITIZE)
  set(MOLVAN_KIT_LINK_OPTIONS "-fsanitize=address,undefined")
endif()

set(MOLVAN_KIT_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/molvandoorkit)
set(MOLVAN_KIT_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/MolvanDoorKit)

install(TARGETS molvandoorkit ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Only the public headers: molvan/door.h, molvan/kit.h and what they
# include (cmake/installheaders.cmake).
install(CODE "set(MOLVAN_SOURCE \"${PROJECT_SOURCE_DIR}\")
              set(MOLVAN_INCLUDE_DEST \"${MOLVAN_KIT_INCLUDEDIR}\")
              include(\"${PROJECT_SOURCE_DIR}/cmake/installheaders.cmake\")")
install(TARGETS molvan-console molvan-wall molvan-doord topwriters bulletin oneliners mkboard
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The sample board, for `mkboard <prefix>/share/molvandoorkit/sample/board.json DIR`: a test board
# without the kit's source tree.
install(FILES ${PROJECT_SOURCE_DIR}/tools/sample/board.json ${PROJECT_SOURCE_DIR}/tools/sample/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/molvandoorkit/sample)
include(${CMAKE_CURRENT_LIST_DIR}/doord-install.cmake)

configure_package_config_file(cmake/MolvanDoorKitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/MolvanDoorKitConfig.cmake
  INSTALL_DESTINATION ${MOLVAN_KIT_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/MolvanDoorKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/MolvanDoorKitConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/MolvanDoorKitConfigVersion.cmake
        DESTINATION ${MOLVAN_KIT_CMAKEDIR})

# pkg-config: the prefix found from where the file lies, so the installed
# tree may be moved.
file(RELATIVE_PATH MOLVAN_KIT_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MOLVAN_KIT_PC_TO_PREFIX "${MOLVAN_KIT_PC_TO_PREFIX}")
configure_file(cmake/molvandoorkit.pc.in ${PROJECT_BINARY_DIR}/cmake/molvandoorkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/molvandoorkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
