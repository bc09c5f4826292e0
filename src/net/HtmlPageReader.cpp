/*
 * Turns the text of a page into a tree of elements and offers lookups on that tree. Two mutually
 * recursive methods do the parsing: one reads a tag, the other its content, and each returns the
 * position where its caller goes on. Broken markup does not stop the parse: unclosed elements are
 * closed when an ancestor's closing tag or the end of the text arrives. Visible text ends up in
 * child elements named "plain", which the lookup for an element's text takes into account.
 */
#include "net/HtmlPageReader.h"

#include <cstring>
#include <iostream>
#include <string_view>

namespace {

const char* const kVoidElements[] = {"br",  "hr",      "img",   "input",  "link",  "meta",   "area",  "base",
                                     "col", "command", "embed", "keygen", "param", "source", "track", "wbr"};
const char* const kRawTextElements[] = {"script", "noscript", "style"};

// Taking the array by reference lets the compiler deduce its length. The comparison is
// case-sensitive, so "BR" does not count as a void element.
template <size_t N> bool IsOneOf(const std::string& name, const char* const (&names)[N])
{
    for (const char* candidate : names)
        if (name == candidate)
            return true;
    return false;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Drops empty names, so the parser may call this at every separator, even between two spaces. A
// repeated attribute keeps its last value.
void StoreAttribute(HtmlElement& element, const std::string& name, const std::string& value)
{
    if (!name.empty())
        element.m_attributes[name] = value;
}

// Reads the raw text between a tag's name and its ">" into name/value pairs.
void ParseAttributes(const std::string& raw, HtmlElement& element)
{
    // For ` id="a" checked` the leading space stores nothing, "id" is collected up to "=", the
    // quote opens the value, and the second quote stores id=a. "checked" is still pending at the
    // end and is stored with an empty value.
    enum class State { Name, AfterEquals, Value } state = State::Name;
    std::string name, value;
    char quote = 0;
    for (char c : raw) {
        switch (state) {
        case State::Name:
            if (c == '\t' || c == '\r' || c == '\n')
                break;
            if (c == '"' || c == '\'') {
                std::cerr << "WARN : attribute unexpected " << c << std::endl;
            } else if (c == ' ') {
                StoreAttribute(element, name, std::string());
                name.clear();
            } else if (c == '=') {
                state = State::AfterEquals;
            } else {
                name += c;
            }
            break;
        case State::AfterEquals:
            if (IsBlank(c)) {
                StoreAttribute(element, name, std::string());
                name.clear();
                state = State::Name;
            } else {
                // An unquoted value has no opening mark to skip, so its first character already
                // belongs to the value.
                quote = (c == '"' || c == '\'') ? c : 0;
                if (!quote)
                    value += c;
                state = State::Value;
            }
            break;
        case State::Value:
            // A quoted value ends only at the same kind of quote, so it may hold blanks and the
            // other quote; an unquoted one ends at the first blank.
            if (quote ? c == quote : IsBlank(c)) {
                StoreAttribute(element, name, value);
                name.clear();
                value.clear();
                state = State::Name;
            } else {
                value += c;
            }
            break;
        }
    }
    // Stores what the end of the text cut off: a bare name or an unquoted value. After a closing
    // quote the name is empty and nothing happens.
    StoreAttribute(element, name, value);
}

// Holds only pointers into the caller's text, which must outlive the parser. Every read is bounded
// by the length, so no terminating zero is needed.
class CPageParser {
public:
    CPageParser(const char* text, size_t length) : m_text(text), m_length(length), m_view(text, length) {}

    // Parses the construct at the "<" at position as a child of parent; returns where to go on.
    size_t ParseElement(size_t position, HtmlElement& parent, int depth);

private:
    bool StartsWith(size_t position, const char* prefix) const
    {
        size_t length = strlen(prefix);
        // The position is checked first because the unsigned subtraction would wrap around for one
        // past the end.
        return position <= m_length && m_length - position >= length && memcmp(m_text + position, prefix, length) == 0;
    }
    size_t Find(size_t position, const std::string& needle) const
    {
        return m_view.find(needle, position);
    }
    // Position just after the next occurrence of needle, or the end of the text.
    size_t After(size_t position, const std::string& needle) const
    {
        size_t found = Find(position, needle);
        return found == std::string::npos ? m_length : found + needle.size();
    }
    static void Finish(const std::shared_ptr<HtmlElement>& element, const std::string& rawAttributes,
                       HtmlElement& parent)
    {
        // Runs once per element, when its content is complete; until then the element has no
        // attributes and is missing from its parent's children.
        ParseAttributes(rawAttributes, *element);
        element->m_strValue = Trim(element->m_strValue);
        parent.m_children.push_back(element);
    }
    size_t ParseContent(size_t position, const std::shared_ptr<HtmlElement>& element, const std::string& raw,
                        HtmlElement& parent, int depth);

    const char* m_text;
    size_t m_length;
    std::string_view m_view;
};

size_t CPageParser::ParseElement(size_t position, HtmlElement& parent, int depth)
{
    // Must come before the "<!" test, which would end a comment at the first ">" inside it.
    if (StartsWith(position, "<!--"))
        return After(position + 4, "-->");
    // Closing tags get here only at the top level, since ParseContent handles those inside an
    // element itself.
    if (StartsWith(position, "<!") || StartsWith(position, "</"))
        return After(position + 2, ">");
    if (StartsWith(position, "<?"))
        return After(position + 2, "?>");
    // Bounds the recursion. Returning the end of the text makes every enclosing ParseContent leave
    // its loop and finish its element, so the tree built so far is kept.
    if (depth > HtmlPageReader::kMaxDepth) {
        std::cerr << "WARN : elements nested too deeply, rest of page ignored" << std::endl;
        return m_length;
    }

    auto element = std::make_shared<HtmlElement>();
    // Set before the content is read, because ParseContent climbs these links to look for open
    // ancestors.
    element->m_parent = &parent;
    std::string& name = element->m_strName;
    size_t i = position + 1;
    for (; i < m_length; ++i) {
        const char c = m_text[i];
        if (IsBlank(c)) {
            if (!name.empty())
                break;
        } else if (c == '/') {
            Finish(element, std::string(), parent);
            return After(i, ">");
        } else if (c == '>') {
            if (IsOneOf(name, kVoidElements)) {
                Finish(element, std::string(), parent);
                return i + 1;
            }
            return ParseContent(i + 1, element, std::string(), parent, depth);
        } else {
            name += c;
        }
    }
    // Attribute state: everything up to the ">" is the raw attribute text.
    std::string raw;
    for (; i < m_length && m_text[i] != '>'; ++i)
        raw += m_text[i];
    // The text ended inside the tag; the element is still added, with the attributes read so far.
    if (i >= m_length) {
        Finish(element, raw, parent);
        return m_length;
    }
    // In `<img src="a" />` the raw text ends with the slash, which is removed so that it does not
    // become an attribute name.
    if (!raw.empty() && raw.back() == '/') {
        raw.pop_back();
        Finish(element, raw, parent);
        return i + 1;
    }
    // Void elements have no closing tag; reading content for one would make its following siblings
    // its children.
    if (IsOneOf(name, kVoidElements)) {
        Finish(element, raw, parent);
        return i + 1;
    }
    return ParseContent(i + 1, element, raw, parent, depth);
}

size_t CPageParser::ParseContent(size_t i, const std::shared_ptr<HtmlElement>& element, const std::string& raw,
                                 HtmlElement& parent, int depth)
{
    const std::string& name = element->m_strName;
    // Script and style text may contain "<", so it is taken verbatim up to the closing tag and
    // kept in the element's own value, without a "plain" child.
    if (IsOneOf(name, kRawTextElements)) {
        const std::string end = "</" + name + ">";
        size_t found = Find(i, end);
        element->m_strValue.assign(m_text + i, (found == std::string::npos ? m_length : found) - i);
        Finish(element, raw, parent);
        return found == std::string::npos ? m_length : found + end.size();
    }

    while (i < m_length) {
        const char c = m_text[i];
        if (c == '\r' || c == '\n' || c == '\t') {
            ++i;
            continue;
        }
        if (c != '<') {
            element->m_strValue += c;
            ++i;
            continue;
        }
        // Moves the text gathered so far into a child, which keeps text and elements in page
        // order: `<p>a<b>c</b>d</p>` gives p the children "a", b and "d", and an empty value of
        // its own. Spaces alone also make a child, with an empty value.
        if (!element->m_strValue.empty()) {
            auto text = std::make_shared<HtmlElement>();
            text->m_strName = "plain";
            text->m_strValue = Trim(element->m_strValue);
            text->m_parent = element.get();
            element->m_children.push_back(text);
            element->m_strValue.clear();
        }
        if (!StartsWith(i, "</")) {
            i = ParseElement(i, *element, depth + 1);
            continue;
        }
        // Closing state.
        if (StartsWith(i + 2, name.c_str()) && i + 2 + name.size() < m_length && m_text[i + 2 + name.size()] == '>') {
            Finish(element, raw, parent);
            return i + 3 + name.size();
        }
        size_t close = Find(i + 2, ">");
        const std::string closing(m_text + i + 2, (close == std::string::npos ? m_length : close) - i - 2);
        bool ancestorHasName = false;
        // The walk stops before the root, which has no parent and stands for no tag.
        for (HtmlElement* ancestor = element->m_parent; ancestor && ancestor->m_parent; ancestor = ancestor->m_parent)
            if (ancestor->m_strName == closing) {
                ancestorHasName = true;
                break;
            }
        if (ancestorHasName) {
            std::cerr << "WARN : element not closed <" << name << "> " << std::endl;
            Finish(element, raw, parent);
            // The position stays on the closing tag so that the ancestor sees it too: in
            // `<div><p>x</div>` p ends here, then div's own loop reads "</div>" and closes div.
            return i;
        }
        std::cerr << "WARN : unexpected closed element </" << closing << "> for <" << name << ">" << std::endl;
        // Nothing open has this name, so the tag is skipped and the current element stays open.
        i = close == std::string::npos ? m_length : close + 1;
    }
    // The text ended before the closing tag; text read since the last "<" remains in the element's
    // own value.
    Finish(element, raw, parent);
    return m_length;
}

} // namespace

// Builds the element tree of a page. Text outside the top-level elements ends the reading.
HtmlDocument HtmlPageReader::ParsePage(const char* text, size_t length)
{
    HtmlDocument document;
    if (!text)
        return document;
    CPageParser parser(text, length);
    size_t position = 0;
    while (position < length) {
        const char c = text[position];
        if (IsBlank(c)) {
            ++position;
        } else if (c == '<') {
            // The returned position is always beyond the "<", so the loop makes progress on any
            // input.
            position = parser.ParseElement(position, *document.Root(), 1);
        } else {
            break;
        }
    }
    return document;
}

// Searches the children of element (not element itself), depth first, in document order.
std::shared_ptr<HtmlElement> FindElementById(const std::shared_ptr<HtmlElement>& element, const std::string& id)
{
    if (!element)
        return nullptr;
    for (const auto& child : element->m_children) {
        auto found = child->m_attributes.find("id");
        if (found != child->m_attributes.end() && found->second == id)
            return child;
        // Searching below a child before moving to its sibling makes the first element in the page
        // win when an id is repeated.
        if (auto below = FindElementById(child, id))
            return below;
    }
    return nullptr;
}

// Undoes the split made while parsing: `<td>5</td>` has an empty value and one "plain" child, so
// "5" is returned. With mixed content such as `<td>a<b>c</b></td>` the result is the element's own
// value, here empty.
std::string ElementText(const HtmlElement& element)
{
    if (element.m_strValue.empty() && element.m_children.size() == 1 && element.m_children[0]->m_strName == "plain")
        return element.m_children[0]->m_strValue;
    return element.m_strValue;
}

// A missing attribute and one without a value both give an empty string.
std::string GetAttribute(const HtmlElement& element, const std::string& name)
{
    auto found = element.m_attributes.find(name);
    return found == element.m_attributes.end() ? std::string() : found->second;
}
