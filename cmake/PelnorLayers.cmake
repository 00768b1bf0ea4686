# Layered libraries over one source tree.
#
# Every file under src/ belongs to exactly one layer library. A library compiles against an
# include tree of its own (build/layers/NAME/) that holds one forwarding header per header of the
# library; the trees of the layers it uses reach it through their PUBLIC include directories. So
# a header of a layer that is not below can not be found: an upward include breaks the build.
# Includes are written from src/ ("mail/models.h"); a bare "sibling.h" would bypass the trees and
# is refused by the include-path check among the unit tests.
#
#   pelnor_layer(NAME [DIRS entry...] [REST] [USES layer...])
#
# An entry is a folder under src/ (its files, not its subfolders) or a file stem ("mail/models"
# for mail/models.h and mail/models.cpp). Files already taken by an earlier layer are skipped, so
# a folder can hand a few files down to a lower layer. REST takes every file not yet taken;
# src/main.cpp and src/runner/ belong to their own programs, src/os_win/ to the Win32 layer.

file(GLOB_RECURSE PELNOR_LAYER_FILES RELATIVE ${CMAKE_SOURCE_DIR}/src CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
list(FILTER PELNOR_LAYER_FILES EXCLUDE REGEX "^(runner|os_win)/")
list(REMOVE_ITEM PELNOR_LAYER_FILES main.cpp)
# D-Bus notifications are Linux's; Windows has no Qt D-Bus.
if(WIN32)
  list(FILTER PELNOR_LAYER_FILES EXCLUDE REGEX "^notify/freedesktop_backend\\.")
endif()
set_property(GLOBAL PROPERTY PELNOR_LAYER_UNCLAIMED ${PELNOR_LAYER_FILES})
set_property(GLOBAL PROPERTY PELNOR_LAYERS "")

function(pelnor_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "REST" "" "DIRS;USES")
  set(src ${CMAKE_SOURCE_DIR}/src)
  get_property(all GLOBAL PROPERTY PELNOR_LAYER_UNCLAIMED)

  set(mine "")
  if(arg_REST)
    set(mine ${all})
  endif()
  foreach(entry ${arg_DIRS})
    set(found "")
    foreach(file ${all})
      get_filename_component(dir ${file} DIRECTORY)
      string(REGEX REPLACE "\\.(h|cpp)$" "" stem ${file})
      if((IS_DIRECTORY ${src}/${entry} AND dir STREQUAL entry) OR stem STREQUAL entry)
        list(APPEND found ${file})
      endif()
    endforeach()
    if(NOT found AND NOT IS_DIRECTORY ${src}/${entry})
      message(FATAL_ERROR "pelnor_layer(${name}): src/${entry} has no files left to take")
    endif()
    list(APPEND mine ${found})
  endforeach()
  list(REMOVE_DUPLICATES mine)
  if(mine)
    list(REMOVE_ITEM all ${mine})
  endif()
  set_property(GLOBAL PROPERTY PELNOR_LAYER_UNCLAIMED ${all})
  set_property(GLOBAL APPEND PROPERTY PELNOR_LAYERS ${name})

  # The library's include tree: a forwarding header for each of its headers, stale ones removed.
  set(tree ${CMAKE_BINARY_DIR}/layers/${name})
  set(wanted "")
  foreach(file ${mine})
    if(file MATCHES "\\.h$")
      list(APPEND wanted ${file})
      # A path relative to the forwarder keeps it alike in every checkout, for ccache.
      set(out ${tree}/${file})
      get_filename_component(outdir ${out} DIRECTORY)
      file(RELATIVE_PATH target ${outdir} ${src}/${file})
      set(content "#include \"${target}\"\n")
      set(old "")
      if(EXISTS ${out})
        file(READ ${out} old)
      endif()
      if(NOT old STREQUAL content)
        file(WRITE ${out} "${content}")
      endif()
    endif()
  endforeach()
  file(GLOB_RECURSE present RELATIVE ${tree} ${tree}/*)
  foreach(file ${present})
    if(NOT file IN_LIST wanted)
      file(REMOVE ${tree}/${file})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${tree})

  list(TRANSFORM mine PREPEND ${src}/ OUTPUT_VARIABLE sources)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  pelnor_moc_follows_glob(${name} "${sources}")
  target_include_directories(${name} PUBLIC ${tree})
  target_compile_options(${name} PRIVATE ${PELNOR_WARNINGS})
  target_link_libraries(${name} PUBLIC pelnor_third_party ${arg_USES})
endfunction()
