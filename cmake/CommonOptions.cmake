# SPDX-License-Identifier: MIT
# One interface target that carries the warnings, defines and sanitizer
# flags; every target of the project links it.
add_library(tolvane_options INTERFACE)
target_compile_options(tolvane_options INTERFACE -Wall -Wextra -Wshadow -Wconversion -Wcast-qual
                       -pedantic "$<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast;-Wnon-virtual-dtor>")
if(TOLVANE_WERROR)
  target_compile_options(tolvane_options INTERFACE -Werror)
endif()
target_compile_definitions(tolvane_options INTERFACE QT_NO_CONTEXTLESS_CONNECT)
target_include_directories(tolvane_options INTERFACE
  ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)

if(TOLVANE_ASAN)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(tolvane_options INTERFACE ${_san})
  target_link_options(tolvane_options INTERFACE ${_san})
  target_compile_definitions(tolvane_options INTERFACE TOLVANE_SANITIZED=1)
elseif(TOLVANE_TSAN)
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(tolvane_options INTERFACE ${_san})
  target_link_options(tolvane_options INTERFACE ${_san})
  target_compile_definitions(tolvane_options INTERFACE TOLVANE_SANITIZED=1)
endif()
