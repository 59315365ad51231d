# SPDX-License-Identifier: MIT
# Build settings: where the program looks for its update page and home
# page, and which stylesheet marks the pages of the one news site whose
# link texts are watched. The defaults use reserved names that never
# resolve, so no request of a user ever goes to a host nobody controls.
set(TOLVANE_FILE_VERSION "0, 8, 2, 0" CACHE STRING "FileVersion of the version block")
set(TOLVANE_UPDATE_URL "http://tolvane.invalid/check_TLVN_update.html"
    CACHE STRING "Update page fetched at every start")
set(TOLVANE_HOME_URL "http://tolvane.invalid/tolvane.html"
    CACHE STRING "Home page opened from the About box")
set(TOLVANE_HOME_LINK_TEXT "tolvane.invalid/tolvane"
    CACHE STRING "Text of the About box's home-page link")
set(TOLVANE_UPDATE_CHECKSUM "0"
    CACHE STRING "Checksum of the update page when this build was made")
set(TOLVANE_MARKER_URL "http://news.invalid/css/media.css"
    CACHE STRING "Stylesheet URL that switches the filter to link extraction")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
