# Compresses IN into OUT as Debian wants manual pages and changelogs: the best compression, no name and no
# time stamp in the header, so that the same input always gives the same bytes.
# Usage: cmake -DGZIP=... -DIN=... -DOUT=... -P gzip_file.cmake
execute_process(COMMAND ${GZIP} -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN}: ${failed}")
endif()
