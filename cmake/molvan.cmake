# The kit's layers, checked at configure and again by the build whenever a
# kit file changes (the kit_layers target, which every kit library waits for).
include(${CMAKE_CURRENT_LIST_DIR}/kitlayers.cmake)
molvan_check_kit_layers(${PROJECT_SOURCE_DIR})
file(GLOB kit_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/kit/*/*.h ${PROJECT_SOURCE_DIR}/kit/*/*.cc)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/cmake/kit_layers.stamp
  COMMAND ${CMAKE_COMMAND} -DMOLVAN_ROOT=${PROJECT_SOURCE_DIR}
          -DMOLVAN_STAMP=${PROJECT_BINARY_DIR}/cmake/kit_layers.stamp
          -P ${CMAKE_CURRENT_LIST_DIR}/kitlayers.cmake
  DEPENDS ${kit_files} ${CMAKE_CURRENT_LIST_DIR}/kitlayers.cmake
  COMMENT "Checking that no kit include goes to a layer above")
add_custom_target(kit_layers ALL DEPENDS ${PROJECT_BINARY_DIR}/cmake/kit_layers.stamp)
# The program behind each kit library's link check: it only has to link.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/cmake/links_main.cc CONTENT "int main() { return 0; }\n")

# molvan_library(NAME DEPS...): a static library of every .cc in the calling
# folder except its *_test.cc files, and one test program of those tests.
function(molvan_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cc$")
  # Every source of the kit has its header beside it, declaring what the
  # source defines: a name is found from the file it lives in.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/kit/" in_kit)
  if(in_kit EQUAL 0)
    foreach(src IN LISTS srcs)
      string(REGEX REPLACE "\\.cc$" ".h" header "${src}")
      if(NOT EXISTS "${header}")
        message(FATAL_ERROR "${src} has no header of its own beside it")
      endif()
    endforeach()
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  if(ARGN)
    if(srcs)
      target_link_libraries(${name} PUBLIC ${ARGN})
    else()
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  endif()
  # A kit library links every one of its sources against the libraries it
  # names and nothing else, so that a call to a layer above fails to link.
  if(in_kit EQUAL 0 AND srcs)
    add_dependencies(${name} kit_layers)
    add_executable(${name}_links ${PROJECT_BINARY_DIR}/cmake/links_main.cc)
    target_link_libraries(${name}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    set_target_properties(${name}_links PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(MOLVAN_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
    if(tests)
      add_executable(${name}_test ${tests})
      target_link_libraries(${name}_test PRIVATE ${name} molvan_testing GTest::gtest_main GTest::gmock)
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 30
        PROPERTIES ENVIRONMENT "MOLVAN_SOURCE=${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endfunction()

# molvan_program(TARGET): a program that a board starts for its callers.
# A door starts for every call, and the dynamic linker works at every
# start: the C++ run time is linked into it (not in sanitizer builds, whose
# run times expect the shared one), it needs only the shared libraries it
# calls into (the maths library, which the compiler driver names, goes),
# and its relocations are packed (the loader walks a bitmap instead of
# some two thousand entries).
function(molvan_program target)
  if(NOT MOLVAN_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed
                        -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
