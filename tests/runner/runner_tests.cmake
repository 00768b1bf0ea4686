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
foreach(check text theme dpi96 dpi120 dpi144 instance quitwindow)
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

# Start with Windows: the values the autostart writes, read back in the prefix's registry.
add_test(NAME windows.os_win.autostart
  COMMAND ${runner_dir}/windows/run-wine ${wine_prefix} ${os_win_build}/autostart_driver.exe)
set_tests_properties(windows.os_win.autostart PROPERTIES
  LABELS windows TIMEOUT 300 RESOURCE_LOCK wine_prefix)
# Toasts: the identity's registration, the activator reached through COM, no toast manager.
add_test(NAME windows.os_win.toast
  COMMAND ${runner_dir}/windows/run-wine ${wine_prefix} ${os_win_build}/toast_driver.exe)
set_tests_properties(windows.os_win.toast PROPERTIES
  LABELS windows TIMEOUT 300 RESOURCE_LOCK wine_prefix)

# The whole Windows program under Wine, as scripts/windows-build made it in build-windows/: start,
# second start, quit message, "--minimized", placement per DPI, with screenshots. Skipped (77)
# where there is no Windows build, as in CI.
add_test(NAME windows.app.under_wine COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-run --check)
set_tests_properties(windows.app.under_wine PROPERTIES
  LABELS windows-app TIMEOUT 900 SKIP_RETURN_CODE 77
  ENVIRONMENT "PELNOR_WINDOWS_PROBE=${os_win_build}/app_probe_driver.exe;PELNOR_WINDOWS_SCREENS=${CMAKE_BINARY_DIR}/screens/windows")

# The Qt side of the Windows forms (the runner, start with Windows, the toasts) is compiled on
# Windows only (no Qt for mingw here); a syntax check with mingw-w64 over this system's Qt headers
# keeps it from rotting unseen. One check per part, so they run side by side.
set(qt_side_runner ${CMAKE_SOURCE_DIR}/src/runner/windows_runner_platform.cpp
                   ${CMAKE_SOURCE_DIR}/src/runner/runner.cpp
                   ${CMAKE_SOURCE_DIR}/src/runner/runner_main.cpp)
set(qt_side_autostart ${CMAKE_SOURCE_DIR}/src/desktop/windows_run_registry.cpp
                      ${CMAKE_SOURCE_DIR}/src/desktop/system_autostart.cpp)
set(qt_side_toast ${CMAKE_SOURCE_DIR}/src/notify/windows_toast_backend.cpp
                  ${CMAKE_SOURCE_DIR}/src/notify/local_notifier.cpp)
set(qt_includes "")
foreach(module Qt6::Core Qt6::Gui Qt6::Widgets Qt6::DBus QCoro6::Core)
  get_target_property(dirs ${module} INTERFACE_INCLUDE_DIRECTORIES)
  list(APPEND qt_includes ${dirs})
endforeach()
# Only Qt's and QCoro's own folders: the system's C headers and the Linux mkspec are not mingw's.
list(FILTER qt_includes INCLUDE REGEX "qt6|qcoro")
list(FILTER qt_includes EXCLUDE REGEX "mkspecs")
# nlohmann's headers sit in the system folder itself: a folder of their own, by a link.
find_path(nlohmann_dir nlohmann/json.hpp)
set(header_links ${CMAKE_BINARY_DIR}/mingw_syntax_includes)
file(MAKE_DIRECTORY ${header_links})
file(CREATE_LINK ${nlohmann_dir}/nlohmann ${header_links}/nlohmann SYMBOLIC)
list(APPEND qt_includes ${header_links})
list(REMOVE_DUPLICATES qt_includes)
foreach(part runner autostart toast)
  add_test(NAME windows.${part}.qt_side_syntax
    COMMAND ${PELNOR_MINGW_CXX} -std=c++20 -fsyntax-only -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN
      -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DQT_NO_KEYWORDS -I${CMAKE_SOURCE_DIR}/src
      "-I$<JOIN:${qt_includes},;-I>" ${qt_side_${part}}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(windows.${part}.qt_side_syntax PROPERTIES LABELS windows TIMEOUT 300)
endforeach()
