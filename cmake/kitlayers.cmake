# The kit's folders as layers, from the top down. A file of a folder
# includes headers of its own folder and of the folders after it, never of
# one before it. Each folder's library links only the kit libraries after
# it (kit/<folder>/CMakeLists.txt), and its <library>_links program, the
# whole library linked against those alone, fails on a call upward.
# Three calls go upward, each through a hook that a layer above sets, so
# none is an include: output's page-end and pause prompts
# (kit/output/prompthook.h) and the drivers' wait for a caller who reads
# nothing (kit/serial/sendwait.h), both set by the session at start-up, and
# the session's end hook (kit/input/shutdown.h), set by the door author's
# OnEnd.
set(MOLVAN_KIT_LAYERS facade session input output console serial core util)

# molvan_check_kit_layers(ROOT): stops with the list of includes of ROOT/kit
# that go to a folder above their own, or from a folder the list lacks.
function(molvan_check_kit_layers root)
  file(GLOB files ${root}/kit/*/*.h ${root}/kit/*/*.cc)
  set(faults "")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel ${root} ${file})
    string(REGEX REPLACE "^kit/([^/]+)/.*" "\\1" folder "${rel}")
    list(FIND MOLVAN_KIT_LAYERS ${folder} own)
    if(own EQUAL -1)
      string(APPEND faults "\n  ${rel}: kit/${folder}/ is in no layer")
      continue()
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"kit/[^/\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE ".*\"kit/([^/\"]+)/([^\"]*)\".*" "\\1" to "${line}")
      string(REGEX REPLACE ".*\"(kit/[^\"]*)\".*" "\\1" header "${line}")
      list(FIND MOLVAN_KIT_LAYERS ${to} other)
      if(other EQUAL -1)
        string(APPEND faults "\n  ${rel} includes ${header}, of a folder in no layer")
      elseif(other LESS own)
        string(APPEND faults "\n  ${rel} includes ${header}, a layer above kit/${folder}/")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN MOLVAN_KIT_LAYERS " > " order)
    message(FATAL_ERROR "The kit's layers are ${order}; these includes go upward:${faults}")
  endif()
endfunction()

# Run as a script (cmake -DMOLVAN_ROOT=<source> -P kitlayers.cmake): the
# build's own check after every change of a kit file.
if(CMAKE_SCRIPT_MODE_FILE AND MOLVAN_ROOT)
  molvan_check_kit_layers(${MOLVAN_ROOT})
  if(MOLVAN_STAMP)
    file(TOUCH ${MOLVAN_STAMP})
  endif()
endif()
