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

if(TOLVANE_FUZZ)
  # Every library gets the fuzzer's coverage counters; only the fuzz
  # programs link its driver (fuzz/CMakeLists.txt).
  set(_san -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  target_compile_options(tolvane_options INTERFACE ${_san})
  target_link_options(tolvane_options INTERFACE ${_san})
  target_compile_definitions(tolvane_options INTERFACE TOLVANE_SANITIZED=1)
elseif(TOLVANE_ASAN)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(tolvane_options INTERFACE ${_san})
  target_link_options(tolvane_options INTERFACE ${_san})
  target_compile_definitions(tolvane_options INTERFACE TOLVANE_SANITIZED=1)
elseif(TOLVANE_TSAN)
  # Thread-local variables of the window module, which the program loads at
  # run time, would otherwise live in blocks that the C library frees, when
  # it reuses a finished thread's stack, without ThreadSanitizer seeing the
  # thread's end: it would report the thread's last write there as a race.
  # The few bytes fit the space kept for such modules.
  set(_san -fsanitize=thread -fno-omit-frame-pointer -ftls-model=initial-exec)
  # Every program of this build starts its child processes without sharing
  # its memory with them (see the file).
  set(TOLVANE_TSAN_PROCESS_START ${PROJECT_SOURCE_DIR}/platform/tsan_process_start.cpp)
  target_compile_options(tolvane_options INTERFACE ${_san})
  target_link_options(tolvane_options INTERFACE ${_san})
  target_compile_definitions(tolvane_options INTERFACE TOLVANE_SANITIZED=1)
endif()
