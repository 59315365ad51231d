# SPDX-License-Identifier: MIT
# tolvane_version_text(<text var> [<dotted var>]): the version text the
# program shows ("0.820" for the FileVersion "0, 8, 2, 0": the first number,
# a point, then the other three run together) and, if asked, the four
# numbers joined by points ("0.8.2.0"), the package version.
function(tolvane_version_text text_var)
  string(REGEX MATCHALL "[0-9]+" numbers "${TOLVANE_FILE_VERSION}")
  list(LENGTH numbers count)
  if(count LESS 4)
    message(FATAL_ERROR "TOLVANE_FILE_VERSION needs four numbers: '${TOLVANE_FILE_VERSION}'")
  endif()
  list(GET numbers 0 major)
  list(GET numbers 1 minor)
  list(GET numbers 2 patch)
  list(GET numbers 3 tweak)
  set(${text_var} "${major}.${minor}${patch}${tweak}" PARENT_SCOPE)
  if(ARGC GREATER 1)
    set(${ARGV1} "${major}.${minor}.${patch}.${tweak}" PARENT_SCOPE)
  endif()
endfunction()
