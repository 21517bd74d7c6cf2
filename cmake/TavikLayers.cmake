# SPDX-License-Identifier: GPL-3.0-or-later
# tavik_engine_library(NAME FOLDER [USES folder...] SOURCES ...)
# Builds one engine folder as a static library that sees only its own folder
# and the folders it USES (lower layers), so an include that points up or
# sideways fails to compile:
#   core <- platform <- encode <- disc, dvd <- pipeline <- front ends.
# Each library gets an include root of its own under <build>/layers/NAME,
# holding links to the folders it may include; front ends include from the
# source root through tavik_engine.
function(tavik_engine_library name folder)
  cmake_parse_arguments(L "" "" "USES;SOURCES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(f ${folder} ${L_USES})
    if(NOT EXISTS ${root}/${f})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${f} ${root}/${f} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${root})
endfunction()

# tavik_front_library(NAME FOLDER [USES folder...] SOURCES ...)
# The same for a Qt front-end folder (ui/): a static library whose include
# root holds only its own folder and the folders it USES, so an include of a
# folder above it (app/) fails to compile. Libraries it links must not hand
# it the source root (link tavik_engine_libs, not tavik_engine).
function(tavik_front_library name folder)
  cmake_parse_arguments(L "" "" "USES;SOURCES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(f ${folder} ${L_USES})
    if(NOT EXISTS ${root}/${f})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${f} ${root}/${f} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${root})
endfunction()
