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
      set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
    else()
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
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
# The C++ run time is linked into it (not in sanitizer builds, whose run
# times expect the shared one): a door starts for every call, and each
# shared library costs it the dynamic linker's work at every start.
function(molvan_program target)
  if(NOT MOLVAN_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
