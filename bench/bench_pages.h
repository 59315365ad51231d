// SPDX-License-Identifier: MIT
// The pages the benchmarks work on, all made from one fixture of our own
// (data/news_page.html, a 60 KB front page of a news site):
//   - the page as it is, which tag-stripping filters;
//   - the same page linking the news site's stylesheet, which switches the
//     filter to link extraction from its head on;
//   - twenty pages of 2 KB to 200 KB for the check pass, cut from the page
//     or made by repeating its articles, at line boundaries.
#pragma once

#include <string>
#include <vector>

std::string FixturePage();
std::string NewsSitePage();
std::vector<std::string> PassPages();
// One page of about size bytes cut from the fixture, or made by repeating
// its articles, at line boundaries.
std::string SizedPage(std::size_t size);

// The pieces FilterMarkup is handed during a fetch: lines of at most 1023
// bytes, each ending after its line feed when one comes within that length.
std::vector<std::string> FetcherLines(const std::string& page);

// The size of the page's filtered text, as a fetch would make it.
std::size_t FilteredSize(const std::string& page);
