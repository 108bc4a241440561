# Writes site/sw.js from sw.js.in: the list of files to precache and a version made from their contents.
# cmake -DSITE=DIR -DFILES=a,b,c -DTEMPLATE=sw.js.in -P make_sw.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(hashes "")
set(list "")
foreach(file ${FILES})
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes ${hash})
  string(APPEND list "  '${file}',\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 CANVAS_SITE_VERSION)
set(CANVAS_PRECACHED "${list}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
