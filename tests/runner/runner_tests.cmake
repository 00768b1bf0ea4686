# The runner's tests: the real program with test modules in place of the application module,
# and the Win32 layer cross-built with mingw-w64 and checked under Wine (label "windows").

set(runner_dir ${CMAKE_CURRENT_SOURCE_DIR}/runner)

foreach(module runner_test_module runner_test_module_nosym)
  add_library(${module} MODULE ${runner_dir}/${module}.cpp)
  set_target_properties(${module} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${module} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${module} PRIVATE ${PELNOR_WARNINGS})
  target_link_libraries(${module} PRIVATE Qt6::Core Qt6::Widgets)
endforeach()

if(TARGET test_runner)
  # The runner's steps, tested in this process over a fake platform.
  target_sources(test_runner PRIVATE ${PELNOR_RUNNER_CORE})
  target_include_directories(test_runner PRIVATE ${CMAKE_SOURCE_DIR}/src)
  add_dependencies(test_runner pelnor_mail runner_test_module runner_test_module_nosym)
  target_compile_definitions(test_runner PRIVATE
    PELNOR_RUNNER_BINARY="$<TARGET_FILE:pelnor_mail>"
    PELNOR_RUNNER_HOST="$<TARGET_FILE:pelnor_runner>"
    PELNOR_RUNNER_TEST_MODULE="$<TARGET_FILE:runner_test_module>"
    PELNOR_RUNNER_NOSYM_MODULE="$<TARGET_FILE:runner_test_module_nosym>")
endif()

# --- The Windows check job ---------------------------------------------------------------------
find_program(PELNOR_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(PELNOR_WINE wine)
if(NOT PELNOR_MINGW_CXX OR NOT PELNOR_WINE)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "the Windows checks need mingw-w64 and Wine (scripts/setup)")
  endif()
  message(WARNING "mingw-w64 or Wine missing: the Windows checks are not built (scripts/setup)")
  return()
endif()

include(ExternalProject)
set(os_win_build ${CMAKE_BINARY_DIR}/os_win_mingw)
set(os_win_launcher "")
if(CCACHE_PROGRAM)
  set(os_win_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
ExternalProject_Add(os_win_mingw
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/os_win
  BINARY_DIR ${os_win_build}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DPN_OS_WIN_DRIVERS=${runner_dir}/windows
    -DPN_BRAND_ICON=${CMAKE_SOURCE_DIR}/assets/brand/app-icon.webp
    ${os_win_launcher}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD OFF)
# Built with the tests, so one build and one ctest cover everything.
add_custom_target(windows_checks ALL DEPENDS os_win_mingw)

set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
foreach(check text theme dpi96 dpi120 dpi144 instance)
  add_test(NAME windows.os_win.${check}
    COMMAND ${runner_dir}/windows/run-wine ${wine_prefix} ${os_win_build}/os_win_driver.exe ${check})
  # One Wine session at a time: the checks share the prefix, its registry and its mutex names.
  set_tests_properties(windows.os_win.${check} PROPERTIES
    LABELS windows TIMEOUT 300 RESOURCE_LOCK wine_prefix)
endforeach()
foreach(check dib text)
  add_test(NAME windows.clipboard.${check}
    COMMAND ${runner_dir}/windows/run-wine ${wine_prefix} ${os_win_build}/clipboard_driver.exe ${check})
  set_tests_properties(windows.clipboard.${check} PROPERTIES
    LABELS windows TIMEOUT 300 RESOURCE_LOCK wine_prefix)
endforeach()

# The runner's Qt side for Windows is compiled on Windows only (no Qt for mingw here); a syntax
# check with mingw-w64 over this system's Qt headers keeps it from rotting unseen.
set(qt_side ${CMAKE_SOURCE_DIR}/src/runner/windows_runner_platform.cpp
            ${CMAKE_SOURCE_DIR}/src/runner/runner.cpp ${CMAKE_SOURCE_DIR}/src/runner/runner_main.cpp)
set(qt_includes "")
foreach(module Core Gui Widgets)
  get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
  list(APPEND qt_includes ${dirs})
endforeach()
# Only Qt's own folders: the system's C headers and the Linux mkspec are not mingw's.
list(FILTER qt_includes INCLUDE REGEX "qt6")
list(FILTER qt_includes EXCLUDE REGEX "mkspecs")
list(REMOVE_DUPLICATES qt_includes)
add_test(NAME windows.runner.qt_side_syntax
  COMMAND ${PELNOR_MINGW_CXX} -std=c++20 -fsyntax-only -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN
    -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DQT_NO_KEYWORDS -I${CMAKE_SOURCE_DIR}/src
    "-I$<JOIN:${qt_includes},;-I>" ${qt_side}
  COMMAND_EXPAND_LISTS)
set_tests_properties(windows.runner.qt_side_syntax PROPERTIES LABELS windows TIMEOUT 300)
