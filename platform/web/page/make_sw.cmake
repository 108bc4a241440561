# SPDX-License-Identifier: GPL-2.0-or-later
# Writes site/sw.js from sw.js.in: the lists of files to precache and to keep later, and a version made from
# their contents.
# cmake -DSITE=DIR -DFILES=a,b,c -DLATER=d,e -DTEMPLATE=sw.js.in -P make_sw.cmake
string(REPLACE "," ";" FILES "${FILES}")
string(REPLACE "," ";" LATER "${LATER}")
set(hashes "")
foreach(which FILES LATER)
  set(list "")
  foreach(file ${${which}})
    file(SHA256 ${SITE}/${file} hash)
    string(APPEND hashes ${hash})
    string(APPEND list "  '${file}',\n")
  endforeach()
  set(list_${which} "${list}")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 CANVAS_SITE_VERSION)
set(CANVAS_PRECACHED "${list_FILES}")
set(CANVAS_LATER "${list_LATER}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
