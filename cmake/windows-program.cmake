# Cross-building the whole program (and its dependencies) for x86_64 Windows with mingw-w64:
# the Win32 layer's toolchain, with the dependency prefix that scripts/windows-build fills.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

if(NOT PELNOR_WINDOWS_DEPS)
  set(PELNOR_WINDOWS_DEPS $ENV{PELNOR_WINDOWS_DEPS})
endif()
if(NOT PELNOR_WINDOWS_DEPS)
  get_filename_component(PELNOR_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps ABSOLUTE)
endif()
# Try-compile projects read the toolchain again; they need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELNOR_WINDOWS_DEPS)

list(PREPEND CMAKE_FIND_ROOT_PATH ${PELNOR_WINDOWS_DEPS})
list(PREPEND CMAKE_PREFIX_PATH ${PELNOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the Windows libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${PELNOR_WINDOWS_DEPS}/lib/pkgconfig:${PELNOR_WINDOWS_DEPS}/share/pkgconfig:/usr/${PELNOR_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# moc, rcc, uic and lrelease come from the build machine's Qt of the same version.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# Libraries named bare (sqlite3 beside SQLiteCpp) are found in the prefix too.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-L${PELNOR_WINDOWS_DEPS}/lib")
endforeach()
