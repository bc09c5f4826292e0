#include "remotedb/AutCodeUser.h"

#include <boost/archive/xml_oarchive.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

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
    namespace pt = boost::property_tree;
    pt::ptree tree;
    try {
        std::istringstream stream(body);
        pt::read_xml(stream, tree, pt::xml_parser::no_comments);
    } catch (const pt::xml_parser_error& failure) {
        error = "the request body is not well-formed XML (" + failure.message() + ")";
        return false;
    }
    if (tree.size() != 1 || tree.begin()->first != "objAutCodeUser") {
        error = "the request body is not an objAutCodeUser envelope";
        return false;
    }
    const pt::ptree& root = tree.begin()->second;
    auto base = root.get_child_optional("DbExcute");
    if (!base) {
        error = "the envelope has no DbExcute part";
        return false;
    }
    struct Field {
        const pt::ptree* node;
        const char* name;
        std::string* target;
    };
    const Field fields[] = {
        {&*base, "m_strCmd", &record.m_strCmd},
        {&*base, "m_strFindType", &record.m_strFindType},
        {&*base, "m_strFindSqlQuery", &record.m_strFindSqlQuery},
        {&*base, "m_strFindCondition", &record.m_strFindCondition},
        {&*base, "m_strFindCol", &record.m_strFindCol},
        {&*base, "m_strFindValue", &record.m_strFindValue},
        {&*base, "m_strRowStart", &record.m_strRowStart},
        {&*base, "m_strRowEnd", &record.m_strRowEnd},
        {&root, "AutoCode_UUID", &record.AutoCode_UUID},
        {&root, "User_FirstName", &record.User_FirstName},
        {&root, "User_lastname", &record.User_lastname},
        {&root, "User_email", &record.User_email},
        {&root, "User_mobile", &record.User_mobile},
        {&root, "Code_ftpServer", &record.Code_ftpServer},
        {&root, "User_image", &record.User_image},
    };
    for (const Field& field : fields) {
        auto child = field.node->get_child_optional(field.name);
        if (!child) {
            error = std::string("the envelope has no ") + field.name + " field";
            return false;
        }
        *field.target = child->data();
    }
    return true;
}

} // namespace envelope
