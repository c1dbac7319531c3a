# The Windows build's dependencies, linked statically so that Kestrova.DLL
# needs system libraries only: zlib from Debian's mingw package, libpng built
# here from Debian's source package (scripts/setup fetches it).
include(ExternalProject)

set(KESTROVA_LIBPNG_SOURCE /usr/local/src/kestrova/libpng1.6 CACHE PATH "libpng's source tree")
set(KESTROVA_MINGW_ROOT /usr/${KESTROVA_MINGW_TRIPLET} CACHE PATH "The mingw headers and libraries")
if(NOT EXISTS ${KESTROVA_LIBPNG_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No libpng source in ${KESTROVA_LIBPNG_SOURCE}: run KESTROVA_SETUP_WINDOWS=1 scripts/setup")
endif()

# The static library: libz.dll.a would import zlib1.dll.
set(KESTROVA_ZLIB_LIBRARY ${KESTROVA_MINGW_ROOT}/lib/libz.a)
add_library(ZLIB::ZLIB STATIC IMPORTED)
# The *64 functions are declared, as glibc's default large-file support
# declares them on Linux; on Windows they take zlib's z_off_t.
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION ${KESTROVA_ZLIB_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${KESTROVA_MINGW_ROOT}/include
  INTERFACE_COMPILE_DEFINITIONS "_LARGEFILE64_SOURCE=1;_LFS64_LARGEFILE=1")

set(libpng_prefix ${CMAKE_BINARY_DIR}/libpng)
set(libpng_library ${libpng_prefix}/lib/libpng16.a)
ExternalProject_Add(libpng_build
  SOURCE_DIR ${KESTROVA_LIBPNG_SOURCE}
  PREFIX ${CMAKE_BINARY_DIR}/libpng-build
  INSTALL_DIR ${libpng_prefix}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DPNG_SHARED=OFF
    -DPNG_STATIC=ON
    -DPNG_TESTS=OFF
    -DPNG_EXECUTABLES=OFF
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF
    -DZLIB_LIBRARY=${KESTROVA_ZLIB_LIBRARY}
    -DZLIB_INCLUDE_DIR=${KESTROVA_MINGW_ROOT}/include
  BUILD_BYPRODUCTS ${libpng_library})
# Imported targets name their include folder before it is filled.
file(MAKE_DIRECTORY ${libpng_prefix}/include)
add_library(PNG::PNG STATIC IMPORTED)
set_target_properties(PNG::PNG PROPERTIES
  IMPORTED_LOCATION ${libpng_library}
  INTERFACE_INCLUDE_DIRECTORIES ${libpng_prefix}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_dependencies(PNG::PNG libpng_build)

add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
# Doubles rounded as on every other build: the rotation's pixels depend on it,
# and the x87 unit would keep extra precision.
add_compile_options(-msse2 -mfpmath=sse)
# No libstdc++, libgcc or winpthread DLLs beside ours.
add_link_options(-static)
