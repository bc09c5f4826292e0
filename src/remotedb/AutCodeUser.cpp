#include "remotedb/AutCodeUser.h"

#include <boost/property_tree/detail/rapidxml.hpp>
#include <cstring>
#include <vector>

void DbExcute::SetCmd(const std::string& value)
{
    if (!value.empty())
        m_strCmd = value;
}

void DbExcute::SetFindType(const std::string& value)
{
    if (!value.empty())
        m_strFindType = value;
}

void DbExcute::SetFindSqlQuery(const std::string& value)
{
    if (!value.empty())
        m_strFindSqlQuery = value;
}

namespace envelope {
namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The XML reader's name characters: anything but white space, "/", ">", "?" (and NUL).
bool IsNameChar(char c)
{
    return !IsSpace(c) && c != '/' && c != '>' && c != '?' && c != '\0';
}

bool IsAttributeNameChar(char c)
{
    return IsNameChar(c) && c != '<' && c != '=' && c != '!';
}

// True when the XML reader, which descends once per element, would go no deeper than limit
// elements on this text. One flat pass over the same syntax the reader knows: comments, CDATA,
// processing instructions, declarations and quoted attribute values are stepped over as it
// steps over them, so markup hidden there cannot make the count low. Text the reader refuses ends
// the pass; the reader then says what is wrong.
bool NestsAtMost(const std::string& text, int limit)
{
    const size_t end = text.size();
    auto at = [&](size_t k) { return k < end ? text[k] : '\0'; };
    auto past = [&](size_t from, const char* marker) {
        const size_t found = text.find(marker, from);
        return found == std::string::npos ? std::string::npos : found + std::strlen(marker);
    };
    auto skipSpace = [&](size_t k) {
        while (k < end && IsSpace(text[k]))
            ++k;
        return k;
    };
    int depth = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        ++i;
        const char kind = at(i);
        if (kind == '/') { // closing tag: name, white space, ">"
            if (depth == 0)
                return true;
            size_t k = i + 1;
            while (k < end && IsNameChar(text[k]))
                ++k;
            k = skipSpace(k);
            if (at(k) != '>')
                return true;
            --depth;
            i = k + 1;
        } else if (kind == '?') {
            i = past(i + 1, "?>");
        } else if (kind == '!') {
            if (text.compare(i, 3, "!--") == 0) {
                i = past(i + 3, "-->");
            } else if (text.compare(i, 8, "![CDATA[") == 0) {
                i = past(i + 8, "]]>");
            } else if (text.compare(i, 8, "!DOCTYPE") == 0 && IsSpace(at(i + 8))) {
                // Up to the first ">" outside brackets; brackets nest, quotes do not count.
                size_t k = i + 9;
                while (k < end && text[k] != '>') {
                    if (text[k] == '[') {
                        int brackets = 1;
                        for (++k; k < end && brackets > 0; ++k)
                            brackets += text[k] == '[' ? 1 : text[k] == ']' ? -1 : 0;
                    } else {
                        ++k;
                    }
                }
                i = k < end ? k + 1 : std::string::npos;
            } else {
                i = past(i + 1, ">");
            }
        } else { // start tag: name, attributes with quoted values, then ">" or "/>"
            size_t k = i;
            while (k < end && IsNameChar(text[k]))
                ++k;
            if (k == i)
                return true;
            k = skipSpace(k);
            while (k < end && IsAttributeNameChar(text[k])) {
                while (k < end && IsAttributeNameChar(text[k]))
                    ++k;
                k = skipSpace(k);
                if (at(k) != '=')
                    return true;
                k = skipSpace(k + 1);
                const char quote = at(k);
                if (quote != '"' && quote != '\'')
                    return true;
                k = text.find(quote, k + 1);
                if (k == std::string::npos)
                    return true;
                k = skipSpace(k + 1);
            }
            if (at(k) == '>') {
                if (++depth > limit)
                    return false;
                i = k + 1;
            } else if (at(k) == '/' && at(k + 1) == '>') {
                i = k + 2;
            } else {
                return true;
            }
        }
        if (i == std::string::npos)
            return true;
    }
    return true;
}

// The record's fields in the order the archive writes them: the command part's (inside DbExcute),
// then the user fields.
struct Field {
    bool commandPart;
    const char* name;
    std::string AutCodeUser::*member;
};
const Field kFields[] = {
    {true, "m_strCmd", &AutCodeUser::m_strCmd},
    {true, "m_strFindType", &AutCodeUser::m_strFindType},
    {true, "m_strFindSqlQuery", &AutCodeUser::m_strFindSqlQuery},
    {true, "m_strFindCondition", &AutCodeUser::m_strFindCondition},
    {true, "m_strFindCol", &AutCodeUser::m_strFindCol},
    {true, "m_strFindValue", &AutCodeUser::m_strFindValue},
    {true, "m_strRowStart", &AutCodeUser::m_strRowStart},
    {true, "m_strRowEnd", &AutCodeUser::m_strRowEnd},
    {false, "AutoCode_UUID", &AutCodeUser::AutoCode_UUID},
    {false, "User_FirstName", &AutCodeUser::User_FirstName},
    {false, "User_lastname", &AutCodeUser::User_lastname},
    {false, "User_email", &AutCodeUser::User_email},
    {false, "User_mobile", &AutCodeUser::User_mobile},
    {false, "Code_ftpServer", &AutCodeUser::Code_ftpServer},
    {false, "User_image", &AutCodeUser::User_image},
};

// The archive's escaping of a text: the five characters XML reserves, nothing else.
void AppendEscaped(std::string& out, const std::string& text)
{
    size_t done = 0;
    for (size_t at = text.find_first_of("<>&\"'"); at != std::string::npos; at = text.find_first_of("<>&\"'", done)) {
        out.append(text, done, at - done);
        switch (text[at]) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += "&apos;"; break;
        }
        done = at + 1;
    }
    out.append(text, done, std::string::npos);
}

} // namespace

// The body is written directly, byte for byte as the serialization library's XML archive writes
// the record (the tests hold the two side by side): building an archive, its stream and its locale
// cost more than a near server takes to answer a page.
std::string MakeRequestBody(const std::string& kind, const std::string& sql)
{
    AutCodeUser record;
    record.SetCmd("SQL_FIND");
    record.SetFindType(kind);
    record.SetFindSqlQuery(sql);
    std::string body;
    body.reserve(900 + sql.size() + sql.size() / 4);
    body += "<objAutCodeUser class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
            "\t<DbExcute class_id=\"1\" tracking_level=\"0\" version=\"0\">\n";
    bool commandPart = true;
    for (const Field& field : kFields) {
        if (commandPart && !field.commandPart) {
            body += "\t</DbExcute>\n";
            commandPart = false;
        }
        body += commandPart ? "\t\t<" : "\t<";
        body += field.name;
        body += '>';
        AppendEscaped(body, record.*field.member);
        body += "</";
        body += field.name;
        body += ">\n";
    }
    body += "</objAutCodeUser>\n";
    return body;
}

bool ParseRequestBody(const std::string& body, AutCodeUser& record, std::string& error)
{
    namespace rx = boost::property_tree::detail::rapidxml;
    // The parser works in place on its own copy; it decodes the standard entities.
    std::vector<char> text(body.begin(), body.end());
    text.push_back('\0');
    if (body.find('\0') != std::string::npos) {
        error = "the request body is not well-formed XML (it holds a NUL byte)";
        return false;
    }
    // The reader descends once per element: deep input is refused before it can use up the stack.
    if (!NestsAtMost(body, kMaxNesting)) {
        error = "the request body nests elements deeper than " + std::to_string(kMaxNesting) + " levels";
        return false;
    }
    rx::xml_document<char> document;
    try {
        document.parse<rx::parse_default>(text.data());
    } catch (const rx::parse_error& failure) {
        error = std::string("the request body is not well-formed XML (") + failure.what() + ")";
        return false;
    }
    rx::xml_node<char>* root = document.first_node();
    while (root && root->type() != rx::node_element)
        root = root->next_sibling();
    if (!root || std::string(root->name(), root->name_size()) != "objAutCodeUser") {
        error = "the request body is not an objAutCodeUser envelope";
        return false;
    }
    for (rx::xml_node<char>* other = root->next_sibling(); other; other = other->next_sibling())
        if (other->type() == rx::node_element) {
            error = "the request body is not an objAutCodeUser envelope";
            return false;
        }
    rx::xml_node<char>* base = root->first_node("DbExcute");
    if (!base) {
        error = "the envelope has no DbExcute part";
        return false;
    }
    for (const Field& field : kFields) {
        rx::xml_node<char>* child = (field.commandPart ? base : root)->first_node(field.name);
        if (!child) {
            error = std::string("the envelope has no ") + field.name + " field";
            return false;
        }
        (record.*field.member).assign(child->value(), child->value_size());
    }
    return true;
}

} // namespace envelope
