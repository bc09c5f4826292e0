#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One node of a parsed page: an element, or a text node named "plain".
class HtmlElement {
public:
    std::string m_strName;
    std::string m_strValue;
    std::map<std::string, std::string> m_attributes;
    std::vector<std::shared_ptr<HtmlElement>> m_children;
    HtmlElement* m_parent = nullptr; // not owning; none for the root
};

// A parsed page. The root has no name; its children are the top-level elements.
class HtmlDocument {
public:
    HtmlDocument() : m_root(std::make_shared<HtmlElement>()) {}
    const std::shared_ptr<HtmlElement>& Root() const { return m_root; }

private:
    std::shared_ptr<HtmlElement> m_root;
};

// A small, forgiving reader of the HTML error pages that the server sends. It keeps going over
// unclosed and stray tags (with a warning on standard error) and decodes no entities.
class HtmlPageReader {
public:
    // Reads length bytes of text; never fails. Nesting deeper than kMaxDepth is not read.
    static HtmlDocument ParsePage(const char* text, size_t length);
    static HtmlDocument ParsePage(const std::string& text) { return ParsePage(text.data(), text.size()); }

    static constexpr int kMaxDepth = 256;
};

// The first element below the given one, depth first in document order, whose "id" is the text.
std::shared_ptr<HtmlElement> FindElementById(const std::shared_ptr<HtmlElement>& element, const std::string& id);
// The element's own text, or the text of its single "plain" child when its own is empty.
std::string ElementText(const HtmlElement& element);
// The attribute's value; empty when the element has none of that name.
std::string GetAttribute(const HtmlElement& element, const std::string& name);
