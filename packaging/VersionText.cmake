# tolvane_version_text(<var>): the version text the program shows ("0.820"
# for the FileVersion "0, 8, 2, 0"): the first number, a point, then the
# other three run together.
function(tolvane_version_text var)
  string(REGEX MATCHALL "[0-9]+" numbers "${TOLVANE_FILE_VERSION}")
  list(LENGTH numbers count)
  if(count LESS 4)
    message(FATAL_ERROR "TOLVANE_FILE_VERSION needs four numbers: '${TOLVANE_FILE_VERSION}'")
  endif()
  list(GET numbers 0 major)
  list(GET numbers 1 minor)
  list(GET numbers 2 patch)
  list(GET numbers 3 build)
  set(${var} "${major}.${minor}${patch}${build}" PARENT_SCOPE)
endfunction()
