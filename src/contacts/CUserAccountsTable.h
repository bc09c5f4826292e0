#pragma once

#include "remotedb/CCurl_Web_Interface.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstdint>
#include <map>
#include <string>

// One account row as the client keeps it; fixed texts hold at most their size less one.
struct UserAccount {
    char CLSID[256] = {};
    uint64_t user_id = 0;
    std::string gui_attribute;
    char username[41] = {};
    char password[513] = {};
    char email[256] = {};
    char mobnumber[256] = {};
    std::string user_server_folder;
    std::string gpsloc;
    char User_reg_date[40] = {};
    std::string server_cfg_file;
};

using AccountRowMap = std::map<std::string, UserAccount>;

// The user accounts on the server: registration inserts, the look-up of the login window and the
// read of the logged-in user's own row.
class CUserAccountsTable : public CCurl_Web_Interface {
public:
    // The shared instance on the program's endpoint client, created on first use.
    static CUserAccountsTable& GetInstance();
    explicit CUserAccountsTable(IEndpointClient& client) : CCurl_Web_Interface(client) {}

    // Inserts the account; its password field holds the password as typed and is stored hashed.
    // The server's text goes to answer, the HTTP status to status, when they are given.
    [[nodiscard]] bool InsertAccount(const UserAccount& account, std::string* answer = nullptr,
                                     long* status = nullptr);
    [[nodiscard]] bool FindAccounts(const std::string& column, const std::string& value, const std::string& op,
                                    AccountRowMap& rows);
    static void ReadAccountRow(const boost::property_tree::ptree& row, UserAccount& account);

    // The statements as they are sent; the password is the value to store. A user_id that is a
    // number is compared unquoted.
    static std::string ComposeInsert(const UserAccount& account, const std::string& storedPassword);
    static std::string ComposeFind(const std::string& column, const std::string& value, const std::string& op);
};
