/*
 * Reads XML request bodies into a tree of elements and escapes text for XML output. ReadXml sets
 * up an expat parser whose callbacks share one Reading: a start tag pushes an element on a stack,
 * text goes to the innermost one, and an end tag moves the finished element into its parent or
 * makes it the root. A callback that refuses the body records a reason and stops the parser, and
 * ReadXml reports that reason once XML_Parse returns. XmlEscape is independent of the reader and
 * leans on Utf8Length to find bytes that are not UTF-8.
 */
#include "server/DavXml.h"

#include <expat.h>
#include <memory>

namespace server::dav {

// Looks at direct children only. The pointer leads into the children vector, so it is valid only
// while that vector is unchanged.
const XmlElement* XmlElement::Child(std::string_view elementSpace, std::string_view localName) const
{
    for (const XmlElement& child : children)
        if (child.Is(elementSpace, localName))
            return &child;
    return nullptr;
}

// Namespaces of attributes are dropped during reading, so if two share a local name, the first one
// in the document wins.
std::string XmlElement::Attribute(std::string_view localName) const
{
    for (const auto& attribute : attributes)
        if (attribute.first == localName)
            return attribute.second;
    return std::string();
}

namespace {

// Expat gives a name in a namespace as the namespace, this separator and the local name.
constexpr char kSeparator = '\x01';

// The state all callbacks work on, passed to them as expat's user data. Elements are held by value
// and moved to their parent when they end, so no pointer into a growing vector is kept.
struct Reading {
    XML_Parser parser = nullptr;
    const XmlLimits* limits = nullptr;
    std::vector<XmlElement> open; // the elements not yet ended, outermost first
    XmlElement root;
    bool haveRoot = false;
    size_t elements = 0;
    std::string refusal;

    void Refuse(const std::string& reason)
    {
        // The first reason wins, because expat may still make some callbacks after it was told to
        // stop.
        if (refusal.empty())
            refusal = reason;
        // XML_FALSE makes the stop final, not a pause, and XML_Parse then returns an error.
        XML_StopParser(parser, XML_FALSE);
    }
};

void SplitName(const char* qualified, std::string& space, std::string& name)
{
    const std::string text(qualified);
    // U+0001 cannot occur in an XML document, so the first one found is the separator expat put
    // in: "DAV:", U+0001, "prop" splits into "DAV:" and "prop". A name in no namespace comes
    // without it and gets an empty space.
    const size_t separator = text.find(kSeparator);
    if (separator == std::string::npos) {
        space.clear();
        name = text;
    } else {
        space = text.substr(0, separator);
        name = text.substr(separator + 1);
    }
}

void XMLCALL OnStart(void* data, const XML_Char* qualified, const XML_Char** attributes)
{
    auto* reading = static_cast<Reading*>(data);
    // The stack holds the ancestors of the new element. With a depth of 32, the 32nd nested level
    // is taken and the 33rd refused.
    if (reading->open.size() >= reading->limits->depth) {
        reading->Refuse("the XML body is nested deeper than " + std::to_string(reading->limits->depth) +
                        " elements");
        return;
    }
    // Counts over the whole body, not per parent, which bounds the memory a flat but very long
    // document can take.
    if (++reading->elements > reading->limits->elements) {
        reading->Refuse("the XML body has more than " + std::to_string(reading->limits->elements) +
                        " elements");
        return;
    }
    XmlElement element;
    SplitName(qualified, element.space, element.name);
    // Expat gives names and values in turn, ended by a null pointer, hence the step of two.
    for (size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
        std::string space, name;
        SplitName(attributes[i], space, name);
        element.attributes.emplace_back(std::move(name), attributes[i + 1]);
    }
    reading->open.push_back(std::move(element));
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    auto* reading = static_cast<Reading*>(data);
    // After a refusal an end callback may still arrive for an element OnStart did not push. The
    // tree can then be out of step, which does no harm because ReadXml discards it.
    if (reading->open.empty())
        return;
    XmlElement element = std::move(reading->open.back());
    // The pop must come before the test below: the back of the stack is then the parent, or the
    // stack is empty and this was the root.
    reading->open.pop_back();
    if (reading->open.empty()) {
        reading->root = std::move(element);
        reading->haveRoot = true;
    } else {
        reading->open.back().children.push_back(std::move(element));
    }
}

void XMLCALL OnText(void* data, const XML_Char* text, int length)
{
    auto* reading = static_cast<Reading*>(data);
    // Expat may deliver one run of text in pieces, for instance around a reference such as &amp;,
    // so the text is appended and never assigned. Text between child elements gathers in the same
    // string.
    if (!reading->open.empty() && length > 0)
        reading->open.back().text.append(text, static_cast<size_t>(length));
}

// Called at the start of the declaration, before anything inside it is read.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Reading*>(data)->Refuse("document type declarations and entities are refused");
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<Reading*>(data)->Refuse("document type declarations and entities are refused");
}

} // namespace

// The root is written only on success; on failure it keeps what it held and error holds the
// reason.
bool ReadXml(std::string_view body, XmlElement& root, std::string& error, const XmlLimits& limits)
{
    if (body.size() > limits.bytes) {
        error = "the XML body is larger than " + std::to_string(limits.bytes) + " bytes";
        return false;
    }
    // The pointer frees the parser on every return below. Naming UTF-8 here overrides the encoding
    // the document declares for itself.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
        XML_ParserCreateNS("UTF-8", kSeparator), XML_ParserFree);
    if (!parser) {
        error = "the XML reader could not be started";
        return false;
    }
    // Must live until XML_Parse returns, since the callbacks reach it by address.
    Reading reading;
    reading.parser = parser.get();
    reading.limits = &limits;
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    XML_SetEntityDeclHandler(parser.get(), OnEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole body is given as the final piece, so an element left open is an error. The length
    // is passed as an int, so limits.bytes must stay within its range.
    const XML_Status status = XML_Parse(parser.get(), body.data(), static_cast<int>(body.size()), XML_TRUE);
    // Tested before the status: a stopped parser also returns an error, and its own message would
    // only say that parsing was aborted.
    if (!reading.refusal.empty()) {
        error = reading.refusal;
        return false;
    }
    // An empty body ends here too, as expat finds no element in it.
    if (status != XML_STATUS_OK || !reading.haveRoot) {
        error = std::string("the XML body is not well-formed (") +
                XML_ErrorString(XML_GetErrorCode(parser.get())) + ", line " +
                std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")";
        return false;
    }
    root = std::move(reading.root);
    return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at i (1 to 4), or 0 when the bytes there are none.
size_t Utf8Length(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = byte(0);
    // C0 and C1 could only start overlong forms, F5 and above lie past the last code point, and 80
    // to BF are continuation bytes, so none of them can begin a sequence.
    size_t length = c < 0x80                   ? 1
                    : (c >= 0xC2 && c <= 0xDF) ? 2
                    : (c >= 0xE0 && c <= 0xEF) ? 3
                    : (c >= 0xF0 && c <= 0xF4) ? 4
                                               : 0;
    // A sequence cut off by the end of the text counts as malformed. This test must come before
    // the reads of the later bytes.
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((c == 0xE0 && byte(1) < 0xA0) || (c == 0xED && byte(1) > 0x9F) || (c == 0xF0 && byte(1) < 0x90) ||
        (c == 0xF4 && byte(1) > 0x8F))
        return 0;
    return length;
}

} // namespace

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Text that is not UTF-8 (stored by older clients, say) would make the whole document
            // unreadable: each such byte becomes U+FFFD.
            const size_t length = Utf8Length(text, i);
            // Only the one bad byte is replaced and reading goes on at the next: C3 followed by
            // "A" becomes U+FFFD and "A".
            if (length == 0) {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(text.substr(i, length));
                // The loop adds the last step itself: for a three-byte sequence i moves by two
                // here and by one there.
                i += length - 1;
            }
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\r':
            out += "&#13;"; // a reader would otherwise take a CR LF line end for a line feed
            break;
        default:
            // Other control characters cannot stand in an XML document at all.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n')
                out += c;
        }
    }
    return out;
}

} // namespace server::dav
