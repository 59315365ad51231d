// SPDX-License-Identifier: MIT
// CSS selectors from arbitrary bytes. Checked: a refused selector says why;
// an accepted one becomes XPath that libxml2 compiles (unless the nesting
// bound refuses it with its own reason) and evaluates on a small page.
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fetch/css_selector.h"
#include "fetch/page_rules.h"
#include "fuzz/fuzz_support.h"

namespace {

xmlDocPtr Page() {
    static const char kPage[] =
        "<html lang=en><body><div id=a class='b c'><p title=\"it's\">x</p><p></p>"
        "<ul><li>1<li>2<li><a href=/d.pdf>3</a></ul></div><section><em>e</em></section>";
    static xmlDocPtr page = htmlReadMemory(kPage, sizeof kPage - 1, nullptr, "UTF-8",
                                           HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Trimmed as a rule's selector is.
    std::string css(reinterpret_cast<const char*>(data), size);
    css.erase(0, css.find_first_not_of(" \t\r\n\f"));
    css.erase(css.find_last_not_of(" \t\r\n\f") + 1);
    std::string xpath;
    std::string error;
    if (!CssToXPath(css, xpath, error)) {
        if (error.empty()) {
            FuzzFail("a refused selector with no reason");
        }
        return 0;
    }
    if (css.empty()) {
        FuzzFail("an empty selector was accepted");
    }
    if (IsXPathRule(css)) {
        return 0;  // a rule of this text is read as XPath, not CSS
    }
    CCompiledPageRules compiled;
    if (!compiled.Compile({css, "", ""}, error)) {
        if (error.find("levels deep") == std::string::npos &&
            error.find("alternatives") == std::string::npos) {
            FuzzFail("an accepted selector's XPath does not compile");
        }
        return 0;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(Page());
    context->opLimit = 1'000'000;
    xmlXPathFreeObject(xmlXPathCompiledEval(compiled.WatchOnly(), context));
    xmlXPathFreeContext(context);
    return 0;
}
