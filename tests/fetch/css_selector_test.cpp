// SPDX-License-Identifier: MIT
// The CSS selectors a rule may use, against the XPath they become, and the
// ones that are refused.
#include <gtest/gtest.h>

#include <string>

#include "fetch/css_selector.h"

namespace {

TEST(CssToXPath, TheSubsetBecomesXPath) {
    const std::string hasClass = "contains(concat(' ',normalize-space(@class),' '),' ";
    struct Case {
        const char* css;
        std::string xpath;
    };
    const Case cases[] = {
        {"div", "//div"},
        {"DIV", "//div"},
        {"*", "//*"},
        {"#main", "//*[@id='main']"},
        {".price", "//*[" + hasClass + "price ')]"},
        {"p.a.b", "//p[" + hasClass + "a ')][" + hasClass + "b ')]"},
        {"a#x.y", "//a[@id='x'][" + hasClass + "y ')]"},
        {"[hidden]", "//*[@hidden]"},
        {"[Data-X=\"1\"]", "//*[@data-x='1']"},
        {"[title='it\"s']", "//*[@title='it\"s']"},
        {"[title=\"it's\"]", "//*[@title=\"it's\"]"},
        {"[title=\"it's \\\"\"]", ""},  // escapes are refused
        {"input[type=text]", "//input[@type='text']"},
        {"[rel~=nofollow]", "//*[contains(concat(' ',normalize-space(@rel),' '),' nofollow ')]"},
        {"[rel~=\"a b\"]", "//*[false()]"},
        {"div p", "//p[ancestor::div]"},
        {"div  >  p", "//p[parent::div]"},
        {"div>p", "//p[parent::div]"},
        {"ul li > a", "//a[parent::li[ancestor::ul]]"},
        {"h1, h2 ,h3", "//h1 | //h2 | //h3"},
        {"#a .b > p, td", "//p[parent::*[" + hasClass + "b ')][ancestor::*[@id='a']]] | //td"},
        {"  nav  ", "//nav"},
        {"div >", ""},
        {"", ""},
        {"p,", ""},
        {"p:first-child", ""},
        {"a[href", ""},
        {"a[href=]", ""},
        {"[x=\"open]", ""},
        {"p ~ a", ""},
        {"p + a", ""},
        {".", ""},
        {"#", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        std::string xpath;
        std::string error;
        const bool ok = CssToXPath(c.css, xpath, error);
        EXPECT_EQ(ok, !c.xpath.empty()) << error;
        if (ok) {
            EXPECT_EQ(xpath, c.xpath);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
