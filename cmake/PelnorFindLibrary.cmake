# A C library as an imported target pelnor::NAME: through pkg-config where there is one (Debian,
# mingw-w64 over build-windows/deps, vcpkg's pkgconf), else by its header and libraries.
#
#   pelnor_find_library(NAME "module;..." [HEADER header LIBS lib...])
#
# Without HEADER the library needs pkg-config (GMime: GLib's headers lie in two trees). LIBS are
# tried as they stand; a name that is not found is skipped (icuin is ICU's i18n library on
# Windows, icui18n elsewhere), and at least one must be found.
find_package(PkgConfig QUIET)

function(pelnor_find_library name modules)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "HEADER" "LIBS")
  add_library(pelnor::${name} INTERFACE IMPORTED GLOBAL)
  if(PKG_CONFIG_FOUND OR NOT arg_HEADER)
    if(NOT PKG_CONFIG_FOUND)
      message(FATAL_ERROR "${name} needs pkg-config (${modules})")
    endif()
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${modules})
    target_link_libraries(pelnor::${name} INTERFACE PkgConfig::${name})
    return()
  endif()
  find_path(${name}_INCLUDE_DIR ${arg_HEADER} REQUIRED)
  set(libraries "")
  foreach(library ${arg_LIBS})
    find_library(${name}_${library}_LIBRARY ${library})
    if(${name}_${library}_LIBRARY)
      list(APPEND libraries ${${name}_${library}_LIBRARY})
    endif()
  endforeach()
  if(NOT libraries)
    message(FATAL_ERROR "${name}: none of ${arg_LIBS} found, and no pkg-config for ${modules}")
  endif()
  target_include_directories(pelnor::${name} INTERFACE ${${name}_INCLUDE_DIR})
  target_link_libraries(pelnor::${name} INTERFACE ${libraries})
endfunction()
