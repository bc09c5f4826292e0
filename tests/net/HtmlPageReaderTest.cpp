/*
 * Compares the trees HtmlPageReader builds from regular and broken markup with expected ones. Dump
 * turns an element and its descendants into one line of text; DumpPage parses a page, catches what
 * is written to standard error meanwhile and dumps the root, so a table row can check tree and
 * warnings as plain strings. The last test searches a tree by id and reads texts and attributes
 * from it.
 */
#include "net/HtmlPageReader.h"

#include <gtest/gtest.h>

namespace {

// A compact picture of a tree: name[attr=value,…]'value'(children…); text nodes are named plain.
std::string Dump(const HtmlElement& element)
{
    std::string text = element.m_strName;
    if (!element.m_attributes.empty()) {
        text += "[";
        // The comma is left out right after the opening bracket: class=note and id=x give
        // [class=note,id=x].
        for (const auto& [name, value] : element.m_attributes)
            text += (text.back() == '[' ? "" : ",") + name + "=" + value;
        text += "]";
    }
    if (!element.m_strValue.empty())
        text += "'" + element.m_strValue + "'";
    if (!element.m_children.empty()) {
        text += "(";
        for (size_t i = 0; i < element.m_children.size(); ++i)
            text += (i ? " " : "") + Dump(*element.m_children[i]);
        text += ")";
    }
    return text;
}

std::string DumpPage(const std::string& page, std::string* warnings = nullptr)
{
    // Google Test allows one capture of stderr at a time. It spans just the parse, so the warnings
    // can be compared whole.
    testing::internal::CaptureStderr();
    HtmlDocument document = HtmlPageReader::ParsePage(page);
    std::string errors = testing::internal::GetCapturedStderr();
    if (warnings)
        *warnings = errors;
    // The root has no name, so a page that yields no elements dumps as an empty string.
    return Dump(*document.Root());
}

} // namespace

TEST(HtmlPageReader, BuildsTheTreeOfForgivingMarkup)
{
    struct Case {
        const char* page;
        const char* tree;
        const char* warnings;
    };
    // Rules these rows fix: an open li takes the next li as its child, and the end of ul closes
    // both with a warning each; an unmatched end tag is skipped but splits the text around it;
    // entities stay undecoded; the last value of a repeated attribute wins; script text, and text
    // cut off by the end of the page, becomes the element's own value instead of a plain child;
    // text at the top level ends the parse.
    const Case cases[] = {
        {"<div id=\"container\">Error: <p>Disk full</p></div>", "(div[id=container](plain'Error:' p(plain'Disk full')))", ""},
        {"<p class=note id='x'>a &amp; b</p>", "(p[class=note,id=x](plain'a &amp; b'))", ""},
        {"<ul><li>one<li>two</ul>", "(ul(li(plain'one' li(plain'two'))))",
         "WARN : element not closed <li> \nWARN : element not closed <li> \n"},
        {"<p>a</b>c</p>", "(p(plain'a' plain'c'))", "WARN : unexpected closed element </b> for <p>\n"},
        {"<!DOCTYPE html><!-- <p>no</p> --><?xml x?></stray><html>\r\n\t<body>x</body></html>", "(html(body(plain'x')))",
         ""},
        {"<div><br><img src=a.png><hr/><input disabled type=text/>z</div>",
         "(div(br img[src=a.png] hr input[disabled=,type=text] plain'z'))", ""},
        {"<script>if (a<b) { x = \"</p>\"; }</script><p>after</p>",
         "(script'if (a<b) { x = \"</p>\"; }' p(plain'after'))", ""},
        {"<p \"quoted\" a=1 a=2>v</p>", "(p[a=2,quoted=](plain'v'))", "WARN : attribute unexpected \"\nWARN : attribute unexpected \"\n"},
        {"<div>  <p>  spaced  </p>  </div>", "(div(plain p(plain'spaced') plain))", ""},
        {"Internal Server Error", "", ""},
        {"  <p>first</p> trailing text <p>ignored</p>", "(p(plain'first'))", ""},
        {"<div><p>unterminated", "(div(p'unterminated'))", ""},
        {"<p a=\"never closed", "(p[a=never closed])", ""},
    };
    for (const Case& c : cases) {
        std::string warnings;
        EXPECT_EQ(DumpPage(c.page, &warnings), c.tree) << c.page;
        EXPECT_EQ(warnings, c.warnings) << c.page;
    }
}

TEST(HtmlPageReader, ReadsOnlyTheGivenLengthAndSurvivesDeepNesting)
{
    const std::string page = "<p>kept</p><p>beyond</p>";
    // The first 11 characters are exactly the first paragraph: 3 for the start tag, 4 for the text
    // and 4 for the end tag.
    HtmlDocument document = HtmlPageReader::ParsePage(page.c_str(), 11);
    EXPECT_EQ(Dump(*document.Root()), "(p(plain'kept'))");

    std::string deep;
    // Dump calls itself once per level, so it too depends on the reader limiting the depth. The
    // outer levels must still be there after the warning.
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    std::string warnings;
    const std::string tree = DumpPage(deep + "<p id=\"container\">x</p>", &warnings);
    EXPECT_NE(warnings.find("nested too deeply"), std::string::npos);
    EXPECT_EQ(tree.rfind("(div(div(", 0), 0u);
}

TEST(HtmlPageReader, FindsByIdDepthFirstAndReadsTextsAndAttributes)
{
    HtmlDocument document = HtmlPageReader::ParsePage(
        "<html><body id=\"b\"><div><span id=\"target\" lang=en>deep</span></div>"
        "<p id=\"target\">later</p><p id=\"mixed\">a<b>bold</b></p></body></html>");
    // The span and a later p share this id; the span lies deeper but comes first in depth-first
    // order.
    auto deep = FindElementById(document.Root(), "target");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->m_strName, "span");
    // The span has no text of its own, so that of its only child is returned.
    EXPECT_EQ(ElementText(*deep), "deep");
    EXPECT_EQ(GetAttribute(*deep, "lang"), "en");
    EXPECT_EQ(GetAttribute(*deep, "missing"), "");
    EXPECT_FALSE(FindElementById(document.Root(), "Target"));
    EXPECT_FALSE(FindElementById(deep, "target")) << "the search starts at the children";

    // Own text empty and more than one child: no text.
    auto mixed = FindElementById(document.Root(), "mixed");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(ElementText(*mixed), "");
    EXPECT_EQ(ElementText(*mixed->m_children.at(0)), "a");
    EXPECT_EQ(mixed->m_children.at(1)->m_parent, mixed.get());
}
