# SPDX-License-Identifier: GPL-2.0-or-later
# Compresses IN into OUT as Debian wants manual pages and changelogs: the best compression, no name and no
# time stamp in the header, so that the same input always gives the same bytes. With VERSION, a manual
# page's "canvas X.Y.Z" is made that version first, so that the pages name the version the build is.
# Usage: cmake -DGZIP=... -DIN=... -DOUT=... [-DVERSION=...] -P gzip_file.cmake
if(VERSION)
  file(READ ${IN} text)
  string(REGEX REPLACE "\"canvas [0-9]+\\.[0-9]+\\.[0-9]+\"" "\"canvas ${VERSION}\"" text "${text}")
  file(WRITE ${OUT}.in "${text}")
  set(IN ${OUT}.in)
endif()
execute_process(COMMAND ${GZIP} -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(VERSION)
  file(REMOVE ${IN})
endif()
if(failed)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN}: ${failed}")
endif()
