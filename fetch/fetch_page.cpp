#include "fetch/fetch_page.h"

// Not written yet.
int FetchPage(const char* url, char*, unsigned, int*, const FetchOptions&) {
    return url == nullptr ? kFetchNoRoom : kFetchFailed;
}
