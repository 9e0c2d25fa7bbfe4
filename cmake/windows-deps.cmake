# The image codecs of the Windows host: libjpeg-turbo, libpng and libtiff
# compiled from the Debian sources of the libraries the Linux host links
# (scripts/debian-sources fetches them into PELMEND_DEBIAN_SOURCES), with zlib
# from Debian's libz-mingw-w64-dev. Same code, same options where they matter
# for the bytes written, so a file the Windows host writes is the file the
# Linux host writes. All static: pelhost.exe and the host DLL carry them.
#
# Gives the targets the Linux build gets from find_package: TIFF::TIFF,
# PNG::PNG, JPEG::JPEG and ZLIB::ZLIB; and the two the host finds with
# pkg-config on Linux, FreeType (text outlines) and Clipper (area cutting),
# as PkgConfig::FREETYPE and PkgConfig::POLYCLIPPING.
include(ExternalProject)

set(PELMEND_DEBIAN_SOURCES ${PROJECT_SOURCE_DIR}/build/debian-src CACHE PATH
    "Unpacked Debian sources of tiff, libpng, libjpeg-turbo, freetype and libpolyclipping (scripts/debian-sources)")
if(NOT EXISTS ${PELMEND_DEBIAN_SOURCES}/.complete-2)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/debian-sources ${PELMEND_DEBIAN_SOURCES}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "The Debian codec sources could not be fetched into ${PELMEND_DEBIAN_SOURCES}")
  endif()
endif()

set(codec_prefix ${CMAKE_BINARY_DIR}/codecs)
file(MAKE_DIRECTORY ${codec_prefix}/include ${codec_prefix}/include/freetype2)
find_library(PELMEND_MINGW_ZLIB NAMES libz.a REQUIRED)
find_path(PELMEND_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)

set(codec_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${codec_prefix}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DZLIB_LIBRARY=${PELMEND_MINGW_ZLIB}
  -DZLIB_INCLUDE_DIR=${PELMEND_MINGW_ZLIB_INCLUDE})

ExternalProject_Add(codec_jpeg
  SOURCE_DIR ${PELMEND_DEBIAN_SOURCES}/libjpeg-turbo
  # libjpeg-turbo takes a relative library folder as relative to its build.
  CMAKE_ARGS ${codec_args} -DCMAKE_INSTALL_LIBDIR=${codec_prefix}/lib -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
             -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_CRT_DLL=ON
  BUILD_BYPRODUCTS ${codec_prefix}/lib/libjpeg.a
  EXCLUDE_FROM_ALL ON)

ExternalProject_Add(codec_png
  SOURCE_DIR ${PELMEND_DEBIAN_SOURCES}/libpng
  CMAKE_ARGS ${codec_args} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
             -Dld-version-script=OFF
  BUILD_BYPRODUCTS ${codec_prefix}/lib/libpng16.a
  EXCLUDE_FROM_ALL ON)

ExternalProject_Add(codec_tiff
  SOURCE_DIR ${PELMEND_DEBIAN_SOURCES}/tiff
  DEPENDS codec_jpeg
  CMAKE_ARGS ${codec_args} -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF
             -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djbig=OFF -Dlzma=OFF -Dzstd=OFF
             -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=ON -Dsphinx=OFF
             -DJPEG_INCLUDE_DIR=${codec_prefix}/include -DJPEG_LIBRARY=${codec_prefix}/lib/libjpeg.a
  BUILD_BYPRODUCTS ${codec_prefix}/lib/libtiff.a
  EXCLUDE_FROM_ALL ON)

add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${PELMEND_MINGW_ZLIB}
  INTERFACE_INCLUDE_DIRECTORIES ${PELMEND_MINGW_ZLIB_INCLUDE})

add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION ${codec_prefix}/lib/libjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${codec_prefix}/include)
add_dependencies(JPEG::JPEG codec_jpeg)

add_library(PNG::PNG STATIC IMPORTED GLOBAL)
set_target_properties(PNG::PNG PROPERTIES IMPORTED_LOCATION ${codec_prefix}/lib/libpng16.a
  INTERFACE_INCLUDE_DIRECTORIES ${codec_prefix}/include INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_dependencies(PNG::PNG codec_png)

add_library(TIFF::TIFF STATIC IMPORTED GLOBAL)
set_target_properties(TIFF::TIFF PROPERTIES IMPORTED_LOCATION ${codec_prefix}/lib/libtiff.a
  INTERFACE_INCLUDE_DIRECTORIES ${codec_prefix}/include INTERFACE_LINK_LIBRARIES "JPEG::JPEG;ZLIB::ZLIB")
add_dependencies(TIFF::TIFF codec_tiff)

# nlohmann-json is header-only: the Windows build takes Debian's headers, and
# only those (the system include folder itself must not reach the compiler).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/nlohmann-json/include)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/nlohmann-json/include/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/nlohmann-json/include)

ExternalProject_Add(codec_freetype
  SOURCE_DIR ${PELMEND_DEBIAN_SOURCES}/freetype
  # zlib for its gzip module: without it FreeType compiles its own copy, which
  # clashes with the codecs' zlib in one program.
  CMAKE_ARGS ${codec_args} -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON
             -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  BUILD_BYPRODUCTS ${codec_prefix}/lib/libfreetype.a
  EXCLUDE_FROM_ALL ON)

add_library(PkgConfig::FREETYPE STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::FREETYPE PROPERTIES IMPORTED_LOCATION ${codec_prefix}/lib/libfreetype.a
  INTERFACE_INCLUDE_DIRECTORIES ${codec_prefix}/include/freetype2 INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_dependencies(PkgConfig::FREETYPE codec_freetype)

# Clipper is one source file; the Linux package installs its header as
# polyclipping/clipper.hpp and puts that folder on the include path.
add_library(pel_polyclipping STATIC ${PELMEND_DEBIAN_SOURCES}/libpolyclipping/cpp/clipper.cpp)
target_include_directories(pel_polyclipping SYSTEM PUBLIC ${PELMEND_DEBIAN_SOURCES}/libpolyclipping/cpp)
add_library(PkgConfig::POLYCLIPPING ALIAS pel_polyclipping)
