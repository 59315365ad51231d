// SPDX-License-Identifier: MIT
// The CSS selectors a rule may use: the XPath they become, the elements that
// XPath selects on a page against the elements lxml's cssselect selects
// (its translations are kept in data/selectors/expected.tsv), and the ones
// that are refused, with their reasons.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <pthread.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fetch/css_selector.h"
#include "fetch/page_rules.h"

namespace {

const std::string kHasClass = "contains(concat(' ',normalize-space(@class),' '),' ";

TEST(CssToXPath, SelectorsBecomeXPath) {
    struct Case {
        const char* css;
        std::string xpath;
    };
    const Case cases[] = {
        {"div", "//div"},
        {"DIV", "//div"},
        {"*", "//*"},
        {"  nav  ", "//nav"},
        {"#main", "//*[@id='main']"},
        {".price", "//*[" + kHasClass + "price ')]"},
        {"p.a.b", "//p[" + kHasClass + "a ')][" + kHasClass + "b ')]"},
        {".a\\ b", "//*[false()]"},  // no word of a class holds a blank
        {"#a\\:b", "//*[@id='a:b']"},
        {"#\\31 23", "//*[@id='123']"},
        {"#\\E9", "//*[@id='\xC3\xA9']"},
        {"#\\1 x", "//*[@id='\xEF\xBF\xBDx']"},  // no page holds U+0001
        {"caf\\E9", "//*[name()='caf\xC3\xA9']"},
        {"[hidden]", "//*[@hidden]"},
        {"[Data-X=\"1\"]", "//*[@data-x='1']"},
        {"[title='it\"s']", "//*[@title='it\"s']"},
        {"[title=\"it's \\\"\"]", "//*[@title=concat('it',\"'\",'s \"')]"},
        {"input[type=text]", "//input[@type='text']"},
        {"[rel~=nofollow]",
         "//*[contains(concat(' ',normalize-space(@rel),' '),' "
         "nofollow ')]"},
        {"[rel~=\"a b\"]", "//*[false()]"},
        {"[lang|=en]", "//*[@lang='en' or starts-with(@lang,'en-')]"},
        {"[href^=https]", "//*[starts-with(@href,'https')]"},
        {"[href^=\"\"]", "//*[false()]"},
        {"a[href$=\".pdf\"]", "//a[substring(@href,string-length(@href)-3)='.pdf']"},
        {"a[href$=\"\xC3\xBC\"]", "//a[substring(@href,string-length(@href)-0)='\xC3\xBC']"},
        {"[href*=pdf]", "//*[contains(@href,'pdf')]"},
        {"div p", "//p[ancestor::div]"},
        {"div  >  p", "//p[parent::div]"},
        {"ul li > a", "//a[parent::li[ancestor::ul]]"},
        {"h1 + p", "//p[preceding-sibling::*[1][self::h1]]"},
        {"h1 ~ p", "//p[preceding-sibling::h1]"},
        {"* + .x", "//*[" + kHasClass + "x ')][preceding-sibling::*[1]]"},
        {"h1, h2 ,h3", "//h1 | //h2 | //h3"},
        {"p /* c */ a", "//a[ancestor::p]"},
        {"div/*c*/.x", "//div[" + kHasClass + "x ')]"},
        {"[/*c*/x/*d*/=y]", "//*[@x='y']"},
        {"p /* not closed", "//p"},
        {"li:first-child", "//li[not(preceding-sibling::*)]"},
        {"li:last-child", "//li[not(following-sibling::*)]"},
        {"li:only-child",
         "//li[parent::* and not(preceding-sibling::*) and not(following-sibling::*)]"},
        {"li:nth-child(odd)", "//li[count(preceding-sibling::*) mod 2=0]"},
        {"li:nth-child(EVEN)", "//li[count(preceding-sibling::*) mod 2=1]"},
        {"li:nth-child(3)", "//li[count(preceding-sibling::*)=2]"},
        {"li:nth-child( 3n + 2 )",
         "//li[count(preceding-sibling::*)>=1 and count(preceding-sibling::*) mod 3=1]"},
        {"li:nth-child(-n+3)", "//li[count(preceding-sibling::*)<=2]"},
        {"li:nth-child(-2n+4)",
         "//li[count(preceding-sibling::*)<=3 and count(preceding-sibling::*) mod 2=1]"},
        {"li:nth-child(3n-7)", "//li[count(preceding-sibling::*) mod 3=1]"},
        {"li:nth-child(n)", "//li[true()]"},
        {"li:nth-child(0n+0)", "//li[false()]"},
        {"li:nth-child(-n)", "//li[false()]"},
        {"li:nth-last-child(2)", "//li[count(following-sibling::*)=1]"},
        {"p:nth-of-type(2)", "//p[count(preceding-sibling::p)=1]"},
        {"p:nth-last-of-type(2n)", "//p[count(following-sibling::p) mod 2=1]"},
        {"p:first-of-type", "//p[not(preceding-sibling::p)]"},
        {"p:last-of-type", "//p[not(following-sibling::p)]"},
        {"p:only-of-type",
         "//p[parent::* and not(preceding-sibling::p) and not(following-sibling::p)]"},
        {"p:empty", "//p[not(*) and not(string-length())]"},
        {":root", "//*[not(parent::*)]"},
        {"p:not(.a)", "//p[not(self::*[" + kHasClass + "a ')])]"},
        {"p:not(div p, .a)",
         "//p[not((self::p[ancestor::div] or self::*[" + kHasClass + "a ')]))]"},
        {":is(h1, h2) + p", "//p[preceding-sibling::*[1][(self::h1 or self::h2)]]"},
        {"p:where(#x)", "//p[self::*[@id='x']]"},
        {"div:has(> p)", "//div[child::p]"},
        {"div:has(p a, + ul)",
         "//div[(descendant::p/descendant::a or "
         "following-sibling::*[1][self::ul])]"},
        {"div:has(~ p)", "//div[following-sibling::p]"},
        {"p:contains(\"it's\")", "//p[contains(.,\"it's\")]"},
        {"p:CONTAINS(Sale)", "//p[contains(.,'Sale')]"},
        {":lang(EN)",
         "//*[ancestor-or-self::*[@lang][1][starts-with(concat(translate(@lang,"
         "'ABCDEFGHIJKLMNOPQRSTUVWXYZ','abcdefghijklmnopqrstuvwxyz'),'-'),'en-')]]"},
        {"*|p", "//p"},
        {"a\\:b", "//*[name()='a:b']"},
        {"[a\\:b]", "//*[@*[name()='a:b']]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        std::string xpath;
        std::string error;
        EXPECT_TRUE(CssToXPath(c.css, xpath, error)) << error;
        EXPECT_EQ(xpath, c.xpath);
    }
}

// A refused selector names the part that is not understood, says what kind
// of part it is and, where there is one, the form that works.
TEST(CssToXPath, RefusalsSayWhatIsNotUnderstoodAndWhatWorks) {
    struct Case {
        const char* css;
        const char* reason;
    };
    const Case cases[] = {
        {"", "the selector is empty"},
        {"a:hover", "`:hover` is a state of a page being looked at; it matches nothing here"},
        {"a:Visited",
         "`:visited` is a state of a page being looked at; it matches nothing here: "
         "for the markup's own attribute write `a[href]`"},
        {"input:checked",
         "`:checked` is a state of a page being looked at; it matches nothing "
         "here: for the markup's own attribute write `[checked]`"},
        {"p:not(:focus)", "`:focus` is a state of a page being looked at"},
        {"p::before",
         "`::before` is a pseudo-element, a part of how an element is drawn and no "
         "element of the page; it matches nothing here: drop it"},
        {"p:first-line", "`:first-line` is a pseudo-element"},
        {"p:is(::after)", "`::after` is a pseudo-element"},
        {"p:foo", "`:foo` is not a pseudo-class known here"},
        {"p:foo(1)", "`:foo(1)` is not a pseudo-class known here"},
        {"li:first",
         "`:first` is not a pseudo-class known here: write :first-child or "
         ":first-of-type"},
        {"li:eq(2)", "`:eq(2)` is not a pseudo-class known here: write :nth-child()"},
        {"div >",
         "the combinator `>` at character 5 is followed by no selector: write the "
         "element it leads to, as in `div > p`"},
        {"div + ,p", "the combinator `+` at character 5 is followed by no selector"},
        {"> p",
         "the selector starts with the combinator `>`, which needs an element before it, "
         "as in `div > p`"},
        {"p,",
         "a comma at character 2 is followed by no selector: drop it, or write one after "
         "it"},
        {"p/**/a", "`a` at character 6 is not understood here: a combinator"},
        {"p!",
         "`!` at character 2 is not understood here: a combinator (a blank, >, + or ~), a "
         "comma or the end was expected"},
        {".", "`.` at character 1 is not understood here: a class name after . was expected"},
        {"#", "`#` at character 1 is not understood here: an id after # was expected"},
        {"a[href", "the bracket [ at character 2 is not closed: end it with ]"},
        {"a[href=]",
         "`]` at character 8 is not understood here: a value, bare or in quotes was "
         "expected"},
        {"a[href!=x]",
         "`!` at character 7 is not understood here: ], =, ~=, |=, ^=, $= or *= "
         "was expected"},
        {"[x=\"open]",
         "the text in quotes that starts at character 4 is not closed: end it "
         "with \""},
        {"[x=a i]",
         "the flag `i` of an attribute test is not understood: values are matched "
         "exactly as written; drop it"},
        {"li:nth-child(2", "`:nth-child(` at character 3 is not closed: end it with )"},
        {"li:nth-child(x)",
         "`:nth-child(x)` is not understood: write odd, even, a number or a "
         "series an+b, as in `:nth-child(2n+1)`"},
        {"li:nth-child(2 of .x)", "`:nth-child(2 of .x)`: `of` a selector is not understood"},
        {"li:nth-child(1 0)", "`:nth-child(1 0)` is not understood"},
        {"*:nth-of-type(2)",
         "`:nth-of-type()` needs an element name before it, as in "
         "`p:nth-of-type(2)`"},
        {".x:first-of-type", "`:first-of-type` needs an element name before it"},
        {"p:not()", "`:not()` holds no selector: write one in it"},
        {"p:is(a", "a bracket is not closed: end it with )"},
        {"svg|rect", "`svg|` names a namespace"},
        {"p:contains()",
         "`)` at character 12 is not understood here: a text in quotes was "
         "expected"},
        {"p.caf\xE9", "the byte at character 6 is not UTF-8 text, which a selector must be"},
        {"p[x=\"a\x01\"]", "character 7 is a control character, which no selector holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        std::string xpath;
        std::string error;
        EXPECT_FALSE(CssToXPath(c.css, xpath, error)) << xpath;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    }
}

// The page in data/selectors, parsed as the page text parses pages.
class SelectorPage : public testing::Test {
protected:
    static std::string Read(const std::string& name) {
        std::ifstream file(std::string(TOLVANE_FETCH_TEST_DATA) + "/selectors/" + name);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    void SetUp() override {
        const std::string page = Read("page.html");
        m_document = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        ASSERT_NE(m_document, nullptr);
    }
    void TearDown() override { xmlFreeDoc(m_document); }

    // The elements xpath selects, from the root element as a rule's are, by
    // their place in the document.
    std::vector<std::string> Select(const std::string& xpath) {
        std::vector<std::string> found;
        xmlXPathContextPtr context = xmlXPathNewContext(m_document);
        context->node = xmlDocGetRootElement(m_document);
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
        EXPECT_NE(result, nullptr) << xpath;
        if (result != nullptr && result->nodesetval != nullptr) {
            xmlXPathNodeSetSort(result->nodesetval);
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlNode* node = result->nodesetval->nodeTab[i];
                xmlChar* content = xmlNodeGetContent(node);
                found.push_back(reinterpret_cast<const char*>(node->name) + std::string(":") +
                                std::string(reinterpret_cast<const char*>(content)).substr(0, 20));
                xmlFree(content);
            }
        }
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
        return found;
    }

    xmlDocPtr m_document = nullptr;
};

// Every selector of expected.tsv selects exactly the elements that
// cssselect's translation of it selects, and something on the page.
TEST_F(SelectorPage, EachSelectorSelectsWhatCssselectSelects) {
    std::istringstream rows(Read("expected.tsv"));
    std::string row;
    int compared = 0;
    while (std::getline(rows, row)) {
        const std::size_t tab = row.find('\t');
        ASSERT_NE(tab, std::string::npos) << row;
        const std::string css = row.substr(0, tab);
        SCOPED_TRACE(css);
        std::string xpath;
        std::string error;
        ASSERT_TRUE(CssToXPath(css, xpath, error)) << error;
        const std::vector<std::string> expected = Select(row.substr(tab + 1));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Select(xpath), expected) << xpath;
        ++compared;
    }
    EXPECT_GE(compared, 29);
}

// A few sets spelled out, so that the page itself is known to hold what the
// comparison relies on.
TEST_F(SelectorPage, SelectorsOfEachKindSelectTheKnownElements) {
    struct Case {
        const char* css;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"P.Lead", {"p:Capital class"}},
        {"#a\\:b", {"h1:Heading"}},
        {"a[href$=\".pdf\"]", {"a:Report PDF"}},
        {"h1 + p", {"p:Lead paragraph"}},
        {"tr:nth-child(even) td", {"td:Row 2 cell 1", "td:Row 2 cell 2"}},
        {"li:empty", {"li:"}},
        {"b:only-of-type", {"b:Bold word"}},
        {"li:has(+ li:empty)", {"li:Other page"}},
        {":lang(en-gb)", {"li:First item"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        std::string xpath;
        std::string error;
        ASSERT_TRUE(CssToXPath(c.css, xpath, error)) << error;
        EXPECT_EQ(Select(xpath), c.elements);
    }
}

// The nesting a rule may have: 32 levels of brackets are taken, 33 refused,
// in a CSS selector as in an XPath expression. Each level costs the
// compiler and the evaluator stack, so the deepest rule taken is compiled
// and applied on a stack as small as a check pass's.
TEST(RuleNesting, ThirtyTwoLevelsAreTakenAndThirtyThreeRefused) {
    const auto nested = [](int levels, const std::string& open, const std::string& inner,
                           const std::string& close) {
        std::string rule = inner;
        for (int i = 0; i < levels; ++i) {
            rule = open + rule + close;
        }
        return rule;
    };
    struct Case {
        std::string rule;
        bool taken;
    };
    const Case cases[] = {
        {nested(32, "(", "//p", ")"), true},
        {nested(33, "(", "//p", ")"), false},
        {"//p" + nested(32, "[self::*", "", "]"), true},
        {"//p" + nested(33, "[self::*", "", "]"), false},
        {nested(32, ":is(", "p", ")"), true},
        {nested(33, ":is(", "p", ")"), false},
        {nested(16, "p:not(:not(", "p", "))"), true},
        {nested(31, "div:has(", "p", ")") + "[x]", true},
        {nested(32, "div:has(", "p", ")") + "[x]", true},
        {nested(32, "div:has(", "p[x]", ")"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string problem = CheckPageRules({c.rule, "", ""});
        EXPECT_EQ(problem.empty(), c.taken) << problem;
        if (!c.taken) {
            EXPECT_NE(problem.find("it nests more than 32 levels deep"), std::string::npos)
                << problem;
            continue;
        }
        struct Run {
            const std::string* rule;
            int found = -1;
        } run{&c.rule};
        const auto apply = [](void* data) -> void* {
            auto& applied = *static_cast<Run*>(data);
            CCompiledPageRules compiled;
            std::string error;
            if (!compiled.Compile({*applied.rule, "", ""}, error)) {
                return nullptr;
            }
            const char page[] = "<div><p x=1>a</p></div>";
            xmlDocPtr document = htmlReadMemory(page, sizeof page - 1, nullptr, "UTF-8",
                                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
            xmlXPathContextPtr context = xmlXPathNewContext(document);
            xmlXPathObjectPtr result = xmlXPathCompiledEval(compiled.WatchOnly(), context);
            applied.found =
                result != nullptr && result->nodesetval != nullptr ? result->nodesetval->nodeNr : 0;
            xmlXPathFreeObject(result);
            xmlXPathFreeContext(context);
            xmlFreeDoc(document);
            return nullptr;
        };
#ifdef TOLVANE_SANITIZED
        constexpr std::size_t kPassStack = 4u << 20;
#else
        constexpr std::size_t kPassStack = 100000;
#endif
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kPassStack);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, apply, &run), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_GE(run.found, 0);
    }
}

}  // namespace
