# SPDX-License-Identifier: MIT
# fetch/, http/, history/, engine/, platform/ and check/ make one private shared library,
# libtolvane-core.so, that the program and its window module share: each
# global of the core exists once, and each of its symbols is relocated
# once. It is compiled with hidden visibility and exports only what the
# program and the module call (TOLVANE_CORE_API, platform/core_api.h).
#
# Every other program (the tests, the benchmarks) links the same objects as
# the static library tolvane_core_static, which reaches the parts the shared
# library keeps to itself. The targets tolvane_platform, tolvane_fetch,
# tolvane_engine and tolvane_check_mode stand for the core: a program or a
# module with the property TOLVANE_SHARED_CORE set gets the shared library
# through them, anything else the static one.
#
# The page text and the compiled rules (libxml2, PCRE2, and ICU and lzma
# through libxml2) are not in the shared core: they make
# libtolvane-pagetext.so, which the core opens from its own folder at the
# first modern fetch or rule check (fetch/page_text_library.h), so a program
# in the design mode maps none of them. The static core links them in.
find_package(Threads REQUIRED)
set(_core_parts tolvane_platform_objects tolvane_http_objects tolvane_fetch_objects
    tolvane_fetch_common_objects tolvane_engine_objects tolvane_check_objects)
# history/ (the kept page texts) belongs to it too.
list(APPEND _core_parts tolvane_history_objects)
# render/ (pages read through a headless browser) too.
list(APPEND _core_parts tolvane_render_objects)
set(_page_text_parts tolvane_pagetext_objects tolvane_pagetext_open_objects
    tolvane_pagetext_linked_objects)
set_target_properties(${_core_parts} ${_page_text_parts} PROPERTIES CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON)

add_library(tolvane_pagetext SHARED)
target_link_libraries(tolvane_pagetext PRIVATE tolvane_pagetext_objects
                      tolvane_fetch_common_objects)
set_target_properties(tolvane_pagetext PROPERTIES OUTPUT_NAME tolvane-pagetext)
target_link_options(tolvane_pagetext PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL
                    -Wl,-Bsymbolic
                    -Wl,--version-script=${PROJECT_SOURCE_DIR}/fetch/page_text_exports.map)
set_property(TARGET tolvane_pagetext APPEND PROPERTY LINK_DEPENDS
             ${PROJECT_SOURCE_DIR}/fetch/page_text_exports.map)

add_library(tolvane_core SHARED)
target_link_libraries(tolvane_core PRIVATE ${_core_parts} tolvane_pagetext_open_objects)
set_target_properties(tolvane_core PROPERTIES OUTPUT_NAME tolvane-core)
target_link_options(tolvane_core PRIVATE -Wl,--no-undefined)
# Whatever is built with the shared core can open the page text.
add_dependencies(tolvane_core tolvane_pagetext)

add_library(tolvane_core_static STATIC)
target_link_libraries(tolvane_core_static PUBLIC ${_core_parts} tolvane_pagetext_objects
                      tolvane_pagetext_linked_objects)

foreach(_part tolvane_platform tolvane_fetch tolvane_engine tolvane_check_mode)
  add_library(${_part} INTERFACE)
  target_link_libraries(${_part} INTERFACE tolvane_options Threads::Threads
    $<IF:$<BOOL:$<TARGET_PROPERTY:TOLVANE_SHARED_CORE>>,tolvane_core,tolvane_core_static>)
endforeach()
