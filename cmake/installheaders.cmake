# Run by `cmake --install`: puts the public headers in place, and only
# those. They are molvan/door.h, molvan/kit.h and every header of the tree
# that they include, directly or through another, found by following the
# quoted includes from include/ and the source root. The kit's inside and the
# PC's (pc/line/internal.h with its libtelnet, the drivers, the front ends)
# are not reached from there and stay out, as do third-party headers.
#
# Expects MOLVAN_SOURCE (the source root) and MOLVAN_INCLUDE_DEST (the
# include directory under the prefix).
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(todo "molvan/door.h" "molvan/kit.h")
set(seen "")
while(todo)
  list(POP_FRONT todo header)
  if(header IN_LIST seen)
    continue()
  endif()
  list(APPEND seen ${header})
  if(EXISTS "${MOLVAN_SOURCE}/include/${header}")
    set(path "${MOLVAN_SOURCE}/include/${header}")
  elseif(EXISTS "${MOLVAN_SOURCE}/${header}")
    set(path "${MOLVAN_SOURCE}/${header}")
  else()
    message(FATAL_ERROR "a public header includes ${header}, which is not in the tree")
  endif()
  get_filename_component(dir "${header}" DIRECTORY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MOLVAN_INCLUDE_DEST}/${dir}" TYPE FILE FILES "${path}")
  file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    list(APPEND todo "${included}")
  endforeach()
endwhile()
cmake_policy(POP)
