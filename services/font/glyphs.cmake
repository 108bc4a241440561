# SPDX-License-Identifier: GPL-2.0-or-later
# The glyph table of the PC character set, generated at build time from Debian's console-data font so the
# programs need no font file at run time. Included from services/CMakeLists.txt.
set(CANVAS_CONSOLE_FONT /usr/share/consolefonts/default8x16.psf.gz
    CACHE FILEPATH "8x16 PSF console font (gzip-compressed) in code page 437 order")
if(NOT EXISTS "${CANVAS_CONSOLE_FONT}")
  message(FATAL_ERROR "The console font ${CANVAS_CONSOLE_FONT} is missing: install the Debian package "
                      "console-data (apt-get install console-data), or set CANVAS_CONSOLE_FONT to an 8x16 "
                      "PSF font in code page 437 order.")
endif()
find_program(CANVAS_GZIP gzip REQUIRED)

add_executable(make_glyphs ${CMAKE_CURRENT_LIST_DIR}/make_glyphs.cpp)
set(_make_glyphs make_glyphs)
if(EMSCRIPTEN)
  # Built for the web, the generator runs under node with the real file system.
  find_program(CANVAS_NODE node REQUIRED)
  target_link_options(make_glyphs PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node)
  set(_make_glyphs ${CANVAS_NODE} --no-experimental-fetch $<TARGET_FILE:make_glyphs>)
endif()

set(_font_dir ${CMAKE_CURRENT_BINARY_DIR}/font)
add_custom_command(
  OUTPUT ${_font_dir}/glyphs.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_font_dir}
  COMMAND ${CANVAS_GZIP} -dc ${CANVAS_CONSOLE_FONT} > ${_font_dir}/console_font.psf
  COMMAND ${_make_glyphs} ${_font_dir}/console_font.psf ${_font_dir}/glyphs.cpp
  DEPENDS make_glyphs ${CANVAS_CONSOLE_FONT}
  COMMENT "Generating the glyph table from ${CANVAS_CONSOLE_FONT}"
  VERBATIM)
target_sources(services PRIVATE ${_font_dir}/glyphs.cpp)
