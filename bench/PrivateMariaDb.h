#pragma once

#include "ChildProcess.h"

#include <string>

// A private MariaDB server in its own temporary folder on a free loopback port, for the life of
// the object, with a user that the endpoint logs in as.
class CPrivateMariaDb {
public:
    // Starts mariadbd and creates the user with this password. False with an error text.
    [[nodiscard]] bool Start(const std::string& password, std::string& error);
    // Creates a fresh database and returns the endpoint's target for it.
    std::string Target(const std::string& database);

private:
    CTempFolder m_folder;
    CChildProcess m_process;
    std::string m_socket;
    int m_port = 0;
};
