#pragma once

#include "support/TempFolder.h"

#include <map>
#include <string>
#include <vector>

// A fresh Subversion repository (svnadmin create) in a temporary folder, served for the life of
// the object by a real svnserve on a free loopback port that admits only the users of its
// password file. The repository is also reachable through its file:// address.
class CSvnServeRepository {
public:
    explicit CSvnServeRepository(std::map<std::string, std::string> users = {{"alice", "alice-secret-7"}});
    ~CSvnServeRepository();
    CSvnServeRepository(const CSvnServeRepository&) = delete;
    CSvnServeRepository& operator=(const CSvnServeRepository&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    // svn://127.0.0.1:<port>/repo
    std::string Url() const { return "svn://127.0.0.1:" + std::to_string(m_port) + "/repo"; }
    std::string FileUrl() const { return "file://" + m_folder.Path() + "/repo"; }
    std::string RepositoryPath() const { return m_folder.Path() + "/repo"; }
    const std::string& User() const { return m_users.begin()->first; }
    const std::string& Password() const { return m_users.begin()->second; }

    // Stops svnserve with every connection it serves (the repository stays), and starts it again
    // on the same port; Start is false when it did not come back.
    void Stop();
    bool Start();

    // Runs the command-line client as the first user (non-interactive, no credential cache, its
    // configuration in a folder of its own); its exit status, and its output in out.
    int Svn(const std::vector<std::string>& arguments, std::string* out = nullptr) const;

private:
    // Starts svnserve on m_port; m_pid stays -1 when it did not start.
    void Serve();

    std::map<std::string, std::string> m_users;
    CTempFolder m_folder;
    int m_port = 0;
    int m_pid = -1;
    std::string m_error;
};
