# SPDX-License-Identifier: GPL-3.0-or-later
# Settings that make a build faster without changing what it checks.
#
# TAVIK_LINE_TABLES_ONLY: debug information with file, line and function
# names only (-g1 after the build type's -g). Sanitizer reports and
# backtraces keep their file:line frames; what goes is the description of
# variables and types a debugger shows. It takes about a third off each
# compile under the sanitizers. tools/test.sh turns it on.
option(TAVIK_LINE_TABLES_ONLY "Debug information: line tables only (-g1)" OFF)
if(TAVIK_LINE_TABLES_ONLY)
  add_compile_options(-g1)
endif()

# TAVIK_LINKER: the LLVM linker links the many test programs (each with Qt,
# GoogleTest and the engine) in a fraction of the time of the default one.
# "auto" takes it when the compiler can use it and otherwise keeps the
# default; "lld" insists on it; "default" keeps the compiler's own linker.
set(TAVIK_LINKER auto CACHE STRING "Linker: auto (lld when it is there), lld or default")
set_property(CACHE TAVIK_LINKER PROPERTY STRINGS auto lld default)
if(NOT TAVIK_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TAVIK_HAVE_LLD)
  if(TAVIK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  elseif(TAVIK_LINKER STREQUAL "lld")
    message(FATAL_ERROR "TAVIK_LINKER=lld, but ${CMAKE_CXX_COMPILER} cannot link with lld (install lld)")
  endif()
endif()
