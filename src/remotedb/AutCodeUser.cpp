#include "remotedb/AutCodeUser.h"

#include <boost/archive/xml_oarchive.hpp>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <sstream>
#include <vector>

BOOST_CLASS_TRACKING(DbExcute, boost::serialization::track_never)
BOOST_CLASS_TRACKING(AutCodeUser, boost::serialization::track_never)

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

std::string MakeRequestBody(const std::string& kind, const std::string& sql)
{
    AutCodeUser record;
    record.SetCmd("SQL_FIND");
    record.SetFindType(kind);
    record.SetFindSqlQuery(sql);
    std::ostringstream stream;
    boost::archive::xml_oarchive archive(stream, boost::archive::no_header);
    archive << boost::serialization::make_nvp("objAutCodeUser", record);
    // The archive appends a line feed when it closes; the body is what was written before.
    return stream.str();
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
    struct Field {
        rx::xml_node<char>* node;
        const char* name;
        std::string* target;
    };
    const Field fields[] = {
        {base, "m_strCmd", &record.m_strCmd},
        {base, "m_strFindType", &record.m_strFindType},
        {base, "m_strFindSqlQuery", &record.m_strFindSqlQuery},
        {base, "m_strFindCondition", &record.m_strFindCondition},
        {base, "m_strFindCol", &record.m_strFindCol},
        {base, "m_strFindValue", &record.m_strFindValue},
        {base, "m_strRowStart", &record.m_strRowStart},
        {base, "m_strRowEnd", &record.m_strRowEnd},
        {root, "AutoCode_UUID", &record.AutoCode_UUID},
        {root, "User_FirstName", &record.User_FirstName},
        {root, "User_lastname", &record.User_lastname},
        {root, "User_email", &record.User_email},
        {root, "User_mobile", &record.User_mobile},
        {root, "Code_ftpServer", &record.Code_ftpServer},
        {root, "User_image", &record.User_image},
    };
    for (const Field& field : fields) {
        rx::xml_node<char>* child = field.node->first_node(field.name);
        if (!child) {
            error = std::string("the envelope has no ") + field.name + " field";
            return false;
        }
        field.target->assign(child->value(), child->value_size());
    }
    return true;
}

} // namespace envelope
