# Fails when a file under SRC includes a project header by any path but its path from SRC
# ("mail/models.h"). A bare "sibling.h" would be found beside the including file, outside the
# layers' include trees, and so slip past the layering.
#
#   cmake -DSRC=<src dir> -P check_include_paths.cmake
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(faults "")
foreach(file ${files})
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
    if(path MATCHES "\\.moc$")
      continue()
    endif()
    if(NOT path MATCHES "^[a-z0-9_]+/" OR path MATCHES "\\.\\./" OR NOT EXISTS ${SRC}/${path})
      list(APPEND faults "${file}: \"${path}\"")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes not written from src/:\n  ${text}")
endif()
