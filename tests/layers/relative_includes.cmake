# SPDX-License-Identifier: GPL-2.0-or-later
cmake_minimum_required(VERSION 3.25)
# Fails naming each project source that includes a header by a path relative to itself ("../x.h").
set(offenders)
foreach(dir services platform tonecanvas linecanvas recipe session render tests bench fuzz)
  file(GLOB_RECURSE sources ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.c)
  list(FILTER sources EXCLUDE REGEX "/node_modules/")  # npm's packages, not ours
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
    if(lines)
      list(APPEND offenders "${source}: ${lines}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "includes by relative path:\n${text}")
endif()
