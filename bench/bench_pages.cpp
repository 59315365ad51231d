// SPDX-License-Identifier: MIT
#include "bench/bench_pages.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fetch/markup_filter.h"

namespace {

constexpr std::size_t kLineLimit = 1023;
constexpr int kPassPageCount = 20;
// Doubles, so that the ratio of the two in PassPages is not an integer division.
constexpr double kSmallestPage = 2 * 1024;
constexpr double kLargestPage = 200 * 1024;

const char kStylesheetPlaceholder[] = "<!--news-stylesheet-->";

// Each line keeps its line feed, so the pieces joined give the text back. A last line without one
// is kept too, and an empty text gives no lines.
std::vector<std::string> SplitAfterLineFeeds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

// A page of about size bytes: the fixture's lines in order, its articles
// repeated where the page is to be larger than the fixture, a line that
// would overshoot the size left out, and the page closed once a few lines
// in a row no longer fit.
std::string PageOfSize(const std::vector<std::string>& lines, std::size_t mainBegin,
                       std::size_t mainEnd, std::size_t size) {
    const std::string closing = "</main>\n</body>\n</html>\n";
    std::string page;
    int missed = 0;
    // Needs mainBegin < mainEnd <= lines.size(). After line mainEnd - 1 the index goes back to
    // mainBegin, so the fixture's own closing lines are not copied. Eight misses in a row end the
    // loop; one line that fits resets the count.
    for (std::size_t i = 0; missed < 8; i = i + 1 == mainEnd ? mainBegin : i + 1) {
        // Room for the 24 bytes of closing is held back: a page of 2048 bytes takes at most 2024
        // bytes of lines. A size below 24 still gives the closing alone.
        if (page.size() + lines[i].size() + closing.size() <= size) {
            page += lines[i];
            missed = 0;
        } else {
            ++missed;
        }
    }
    return page + closing;
}

}  // namespace

std::string FixturePage() {
    std::ifstream file(TOLVANE_BENCH_DATA "/news_page.html", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // A failed open shows in file's state, but reading through rdbuf leaves that state alone, so
    // an empty result is tested for as well.
    if (!file || bytes.str().empty()) {
        throw std::runtime_error("cannot read " TOLVANE_BENCH_DATA "/news_page.html");
    }
    return bytes.str();
}

std::string NewsSitePage() {
    std::string page = FixturePage();
    const std::size_t at = page.find(kStylesheetPlaceholder);
    // Without the link this page would equal FixturePage, and a benchmark would measure the wrong
    // case unnoticed.
    if (at == std::string::npos) {
        throw std::runtime_error("the fixture has no stylesheet placeholder");
    }
    page.replace(at, std::strlen(kStylesheetPlaceholder),
                 std::string("<link rel=\"stylesheet\" type=\"text/css\" href=\"") + MarkerUrl() +
                     "\" media=\"screen\">");
    return page;
}

namespace {

// The fixture's lines, and where its articles begin and end.
struct FixtureLines {
    std::vector<std::string> lines;
    std::size_t mainBegin = 0;
    std::size_t mainEnd = 0;
};

FixtureLines SplitFixture() {
    FixtureLines fixture{SplitAfterLineFeeds(FixturePage())};
    for (std::size_t i = 0; i < fixture.lines.size(); ++i) {
        if (fixture.lines[i].starts_with("<main")) {
            // The range is half-open: it starts after the line with the opening tag and stops
            // before the line with the closing one. Both tags are found only at the start of a
            // line.
            fixture.mainBegin = i + 1;
        } else if (fixture.lines[i].starts_with("</main>")) {
            fixture.mainEnd = i;
        }
    }
    return fixture;
}

}  // namespace

std::vector<std::string> PassPages() {
    const FixtureLines fixture = SplitFixture();
    std::vector<std::string> pages;
    for (int i = 0; i < kPassPageCount; ++i) {
        // Sizes grow by a constant factor, 100 to the power 1/19 or about 1.274: 2048, 2610 and so
        // on up to 204800. The 1.0 makes the exponent a fraction; in integers it would be 0 up to
        // the last page.
        const double size =
            kSmallestPage * std::pow(kLargestPage / kSmallestPage, i / (kPassPageCount - 1.0));
        pages.push_back(PageOfSize(fixture.lines, fixture.mainBegin, fixture.mainEnd,
                                   static_cast<std::size_t>(std::lround(size))));
    }
    return pages;
}

std::string SizedPage(std::size_t size) {
    const FixtureLines fixture = SplitFixture();
    return PageOfSize(fixture.lines, fixture.mainBegin, fixture.mainEnd, size);
}

std::vector<std::string> FetcherLines(const std::string& page) {
    std::vector<std::string> pieces;
    for (const std::string& line : SplitAfterLineFeeds(page)) {
        // A line of 2500 bytes gives pieces of 1023, 1023 and 454 bytes.
        for (std::size_t at = 0; at < line.size(); at += kLineLimit) {
            pieces.push_back(line.substr(at, kLineLimit));
        }
    }
    return pieces;
}

std::size_t FilteredSize(const std::string& page) {
    FilterState state;
    std::size_t size = 0;
    // Each piece is a copy because the filter edits it in place. The one state goes through all
    // pieces in order, since a tag may begin in one and end in the next.
    for (std::string piece : FetcherLines(page)) {
        FilterMarkupKeptLength(piece.data(), state);
        size += std::strlen(piece.c_str());
    }
    return size;
}
