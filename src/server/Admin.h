#pragma once

#include "server/Database.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace server {

struct NewAccount {
    std::string username;
    std::string password; // plain; stored hashed
    uint64_t userId = 0;  // 0: an unused random number below 2^31 is chosen
    std::string email;
    std::string mobile;
    std::string serverFolder; // user_server_folder: base URL of the user's files
};

// What delete-account removed.
struct DeletedAccount {
    uint64_t userId = 0;
    long long contacts = 0;
    long long sessions = 0;
};

// The administration of accounts and demo data, straight on the database.
class CAdministration {
public:
    explicit CAdministration(IDatabase& database) : m_database(database) {}

    // Creates an account; fills the chosen user id and the new CLSID.
    [[nodiscard]] bool CreateAccount(NewAccount& account, std::string& clsid, std::string& error);
    // Enciphers a plain JSON document with the user's key and stores it in gui_attribute
    // (user configuration) or server_cfg_file (Subversion configuration).
    [[nodiscard]] bool SetEncipheredDocument(const std::string& username, const std::string& column,
                                             const std::string& plainJson, std::string& error);
    // One line per account, tab-separated, every field made printable (PrintableField).
    [[nodiscard]] bool ListAccounts(std::ostream& out, std::string& error);
    // Removes the account of the user name, its contacts and its sessions in one transaction.
    [[nodiscard]] bool DeleteAccount(const std::string& username, DeletedAccount& deleted, std::string& error);
    // Inserts generated contacts for an owner in transactions of kSeedBatch rows; progress, when
    // given, hears the rows seeded so far after each one.
    static constexpr size_t kSeedBatch = 10000;
    [[nodiscard]] bool SeedContacts(uint64_t owner, size_t count, unsigned seed, std::string& error,
                                    const std::function<void(size_t seeded)>& progress = {});

    [[nodiscard]] bool FindUserId(const std::string& username, uint64_t& userId, std::string& error);

private:
    IDatabase& m_database;
};

// A random version-4 UUID in lower-case canonical form.
std::string NewUuid();

} // namespace server
