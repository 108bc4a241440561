# SPDX-License-Identifier: GPL-2.0-or-later
# The libraries recipe/ and the page's GIF maker need, for the web build: zlib, libpng and giflib compiled
# from Debian's C sources (scripts/fetch-web-sources puts them in build-web/sources), and the header-only JSON
# library from the machine's own headers. The same targets as find_package gives the native build.
set(CANVAS_WEB_SOURCES "${CMAKE_BINARY_DIR}/sources" CACHE PATH "zlib, libpng and giflib sources for the web build")
if(NOT EXISTS ${CANVAS_WEB_SOURCES}/zlib/deflate.c OR NOT EXISTS ${CANVAS_WEB_SOURCES}/libpng/pngwrite.c
   OR NOT EXISTS ${CANVAS_WEB_SOURCES}/giflib/egif_lib.c)
  message(FATAL_ERROR "no zlib, libpng and giflib sources in ${CANVAS_WEB_SOURCES}: run scripts/fetch-web-sources")
endif()
enable_language(C)

set(zlib_dir ${CANVAS_WEB_SOURCES}/zlib)
add_library(web_zlib STATIC ${zlib_dir}/adler32.c ${zlib_dir}/compress.c ${zlib_dir}/crc32.c
                            ${zlib_dir}/deflate.c ${zlib_dir}/inffast.c ${zlib_dir}/inflate.c
                            ${zlib_dir}/inftrees.c ${zlib_dir}/trees.c ${zlib_dir}/uncompr.c ${zlib_dir}/zutil.c)
target_include_directories(web_zlib SYSTEM PUBLIC ${zlib_dir})
target_compile_options(web_zlib PRIVATE -w -Os)

set(png_dir ${CANVAS_WEB_SOURCES}/libpng)
configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt ${CMAKE_BINARY_DIR}/web_png/pnglibconf.h COPYONLY)
add_library(web_png STATIC ${png_dir}/png.c ${png_dir}/pngerror.c ${png_dir}/pngget.c ${png_dir}/pngmem.c
                           ${png_dir}/pngpread.c ${png_dir}/pngread.c ${png_dir}/pngrio.c ${png_dir}/pngrtran.c
                           ${png_dir}/pngrutil.c ${png_dir}/pngset.c ${png_dir}/pngtrans.c ${png_dir}/pngwio.c
                           ${png_dir}/pngwrite.c ${png_dir}/pngwtran.c ${png_dir}/pngwutil.c)
target_include_directories(web_png SYSTEM PUBLIC ${png_dir} ${CMAKE_BINARY_DIR}/web_png)
target_compile_options(web_png PRIVATE -w -Os)
target_link_libraries(web_png PUBLIC web_zlib)
add_library(PNG::PNG ALIAS web_png)

# giflib's writing half only: the page writes GIFs and reads none.
set(gif_dir ${CANVAS_WEB_SOURCES}/giflib)
add_library(web_gif STATIC ${gif_dir}/egif_lib.c ${gif_dir}/gif_err.c ${gif_dir}/gif_hash.c ${gif_dir}/gifalloc.c
                           ${gif_dir}/openbsd-reallocarray.c)
target_include_directories(web_gif SYSTEM PUBLIC ${gif_dir})
target_compile_options(web_gif PRIVATE -w -Os)
add_library(GIF::GIF ALIAS web_gif)

# nlohmann/ alone, not the rest of the machine's /usr/include, which is not for WebAssembly.
find_path(CANVAS_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/web_json)
file(CREATE_LINK ${CANVAS_JSON_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/web_json/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/web_json)
