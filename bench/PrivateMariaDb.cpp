/*
 * Sets up a throwaway MariaDB server and hands out databases on it. Start fills a data folder,
 * launches the server and repeats the account statements until they succeed; Target needs the
 * socket and port that Start has set. Administration goes through the socket as root, while the
 * created user logs in over TCP at 127.0.0.1.
 */
#include "PrivateMariaDb.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <thread>

bool CPrivateMariaDb::Start(const std::string& password, std::string& error)
{
    const std::string data = m_folder.File("data");
    boost::filesystem::create_directories(data);
    m_socket = m_folder.File("mysqld.sock");
    std::string output;
    // With socket authentication root is recognised by the operating system user, so the later
    // -uroot commands pass no password. --no-defaults keeps the machine's own option files out.
    if (RunCommand({"mariadb-install-db", "--no-defaults", "--user=root", "--datadir=" + data,
                    "--auth-root-authentication-method=socket", "--skip-test-db"},
                   output) != 0) {
        error = "mariadb-install-db failed: " + output.substr(0, 2000);
        return false;
    }
    m_port = FreeLoopbackPort();
    if (!m_process.Start({"mariadbd", "--no-defaults", "--user=root", "--datadir=" + data, "--socket=" + m_socket,
                          "--port=" + std::to_string(m_port), "--bind-address=127.0.0.1", "--skip-name-resolve",
                          "--innodb-buffer-pool-size=256M", "--max-connections=64",
                          "--pid-file=" + m_folder.File("mysqld.pid"), "--log-error=" + m_folder.File("err.log")},
                         m_folder.File("out.log"), m_folder.File("stderr.log"))) {
        error = "cannot start mariadbd";
        return false;
    }
    const std::string setup = "CREATE USER IF NOT EXISTS 'orrindale'@'127.0.0.1' IDENTIFIED BY '" + password +
                              "'; GRANT ALL ON *.* TO 'orrindale'@'127.0.0.1';";
    // Running the set-up is itself the readiness test: it fails until the server takes
    // connections. The pauses alone add up to 30 s (600 times 50 ms).
    for (int i = 0; i < 600; ++i) {
        if (RunCommand({"mariadb", "--no-defaults", "--socket=" + m_socket, "-uroot", "-e", setup}, output) == 0)
            return true;
        // A server that has exited will never answer, so the loop stops early and reports the
        // start of its log.
        if (!m_process.Running()) {
            error = "mariadbd ended: " + ReadFile(m_folder.File("err.log")).substr(0, 2000);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "mariadbd did not become ready";
    return false;
}

std::string CPrivateMariaDb::Target(const std::string& database)
{
    std::string output;
    // Dropping first lets a name be used again with an empty database.
    RunCommand({"mariadb", "--no-defaults", "--socket=" + m_socket, "-uroot", "-e",
                "DROP DATABASE IF EXISTS " + database + "; CREATE DATABASE " + database +
                    " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"},
               output);
    // The target names the user but carries no password.
    return "mysql:db=" + database + " user=orrindale host=127.0.0.1 port=" + std::to_string(m_port);
}
