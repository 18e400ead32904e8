# libsodium for the sealed format, linked into tavro_core.
#   Linux: Debian's libsodium-dev, found through pkg-config.
#   Windows: Debian's source package cross-built as a static library by
#   scripts/build-libsodium-win.sh into TAVRO_SODIUM_WIN_PREFIX.
set(tavro_sodium_min 1.0.18)
if(WIN32)
  set(TAVRO_SODIUM_WIN_PREFIX "${CMAKE_SOURCE_DIR}/out/deps/libsodium-win64"
      CACHE PATH "Where scripts/build-libsodium-win.sh installed the mingw-w64 libsodium")
  set(tavro_sodium_lib "${TAVRO_SODIUM_WIN_PREFIX}/lib/libsodium.a")
  if(NOT EXISTS "${tavro_sodium_lib}" OR NOT EXISTS "${TAVRO_SODIUM_WIN_PREFIX}/include/sodium.h")
    message(FATAL_ERROR "No mingw-w64 libsodium in ${TAVRO_SODIUM_WIN_PREFIX}: run "
                        "scripts/build-libsodium-win.sh ${TAVRO_SODIUM_WIN_PREFIX} (after scripts/setup.sh)")
  endif()
  add_library(tavro_sodium STATIC IMPORTED)
  set_target_properties(tavro_sodium PROPERTIES
    IMPORTED_LOCATION "${tavro_sodium_lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${TAVRO_SODIUM_WIN_PREFIX}/include"
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
    INTERFACE_LINK_LIBRARIES advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium>=${tavro_sodium_min})
  add_library(tavro_sodium INTERFACE)
  target_link_libraries(tavro_sodium INTERFACE PkgConfig::SODIUM)
endif()
target_link_libraries(tavro_core PUBLIC tavro_sodium)
