#pragma once

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <string>

// The command part of a request envelope: a command family, an operation kind and an SQL text.
class DbExcute {
public:
    virtual ~DbExcute() = default;

    // Setters leave the field unchanged when given an empty text.
    void SetCmd(const std::string& value);
    void SetFindType(const std::string& value);
    void SetFindSqlQuery(const std::string& value);

    std::string m_strCmd = "SQL_ADDNEW";
    std::string m_strFindType = "NONE";
    std::string m_strFindSqlQuery = "NONE";
    std::string m_strFindCondition = " = ";
    std::string m_strFindCol = "None";
    std::string m_strFindValue = "NONE";
    std::string m_strRowStart = "0";
    std::string m_strRowEnd = "50";

    template <class Archive> void serialize(Archive& ar, const unsigned int /*version*/)
    {
        ar& BOOST_SERIALIZATION_NVP(m_strCmd);
        ar& BOOST_SERIALIZATION_NVP(m_strFindType);
        ar& BOOST_SERIALIZATION_NVP(m_strFindSqlQuery);
        ar& BOOST_SERIALIZATION_NVP(m_strFindCondition);
        ar& BOOST_SERIALIZATION_NVP(m_strFindCol);
        ar& BOOST_SERIALIZATION_NVP(m_strFindValue);
        ar& BOOST_SERIALIZATION_NVP(m_strRowStart);
        ar& BOOST_SERIALIZATION_NVP(m_strRowEnd);
    }
};

// The record that is posted: the command part and the user fields that travel unchanged.
class AutCodeUser : public DbExcute {
public:
    std::string AutoCode_UUID = "NONE";
    std::string User_FirstName = "NONE";
    std::string User_lastname = "NONE";
    std::string User_email = "NONE";
    std::string User_mobile = "NONE";
    std::string Code_ftpServer = "NONE";
    std::string User_image = "NONE";

    template <class Archive> void serialize(Archive& ar, const unsigned int /*version*/)
    {
        ar& boost::serialization::make_nvp("DbExcute", boost::serialization::base_object<DbExcute>(*this));
        ar& BOOST_SERIALIZATION_NVP(AutoCode_UUID);
        ar& BOOST_SERIALIZATION_NVP(User_FirstName);
        ar& BOOST_SERIALIZATION_NVP(User_lastname);
        ar& BOOST_SERIALIZATION_NVP(User_email);
        ar& BOOST_SERIALIZATION_NVP(User_mobile);
        ar& BOOST_SERIALIZATION_NVP(Code_ftpServer);
        ar& BOOST_SERIALIZATION_NVP(User_image);
    }
};

// Records are written whole, never through pointers: the archive need not track them.
BOOST_CLASS_TRACKING(DbExcute, boost::serialization::track_never)
BOOST_CLASS_TRACKING(AutCodeUser, boost::serialization::track_never)

namespace envelope {

// Texts of the endpoint's answers that a client acts on.
// A registration whose user name another account has (status 409).
inline constexpr const char* kUserNameTaken = "The user name is already taken. Please choose another one.";
// A request that needs a session and came without a valid one (status 401).
inline constexpr const char* kSessionEnded = "Your session has ended or you have not logged in. Please log in again.";

// The request body for one operation: an AutCodeUser with "SQL_FIND", the kind and the SQL text,
// as the XML archive writes it without its header under the element "objAutCodeUser".
std::string MakeRequestBody(const std::string& kind, const std::string& sql);

// The deepest element nesting a request body may have; an envelope nests three levels.
inline constexpr int kMaxNesting = 8;

// Reads a request body back. False with an error text when it is not a well-formed envelope or
// nests elements deeper than kMaxNesting.
[[nodiscard]] bool ParseRequestBody(const std::string& body, AutCodeUser& record, std::string& error);

} // namespace envelope
