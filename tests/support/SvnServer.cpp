/*
 * Serves a throwaway Subversion repository to tests through a real svnserve. The constructor
 * creates the repository, writes its access settings and password file, and then tries ports until
 * Serve reports success. m_pid is the state they share: Serve sets it only once a connection was
 * accepted, Stop clears it, and the retry loops run while it is negative.
 */
#include "support/SvnServer.h"

#include "support/HttpClient.h"
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool Accepts(int port)
{
    const int fd = ConnectLoopback(port);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

} // namespace

CSvnServeRepository::CSvnServeRepository(std::map<std::string, std::string> users) : m_users(std::move(users))
{
    std::string output;
    if (RunCommand({"svnadmin", "create", RepositoryPath()}, &output) != 0) {
        m_error = "svnadmin create failed: " + output;
        return;
    }
    m_folder.Write("repo/conf/svnserve.conf", "[general]\nanon-access = none\nauth-access = write\n"
                                              "password-db = passwd\nrealm = orrindale-test\n");
    std::string passwords = "[users]\n";
    // The default user becomes the line "alice = alice-secret-7" below [users].
    for (const auto& [user, password] : m_users)
        passwords += user + " = " + password + "\n";
    m_folder.Write("repo/conf/passwd", passwords);
    m_folder.Write("home/.keep", "");

    // Another process can take the port between the query and svnserve's bind, so each attempt
    // asks for a new one.
    for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt) {
        m_port = FreeLoopbackPort();
        Serve();
    }
    if (m_pid < 0)
        m_error = "svnserve did not start: " + CTempFolder::Read(m_folder.File("svnserve.err"));
}

void CSvnServeRepository::Serve()
{
    // Threaded: one process serves every connection, so that stopping it ends them all.
    const int pid = SpawnProcess({"svnserve", "-d", "-T", "--foreground", "--listen-host", "127.0.0.1",
                                  "--listen-port", std::to_string(m_port), "-r", m_folder.Path()},
                                 m_folder.File("svnserve.out"), m_folder.File("svnserve.err"));
    // Polls for about 2 seconds (200 rounds of 10 ms).
    for (int wait = 0; wait < 200 && pid > 0; ++wait) {
        if (Accepts(m_port)) {
            m_pid = pid;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            break; // the port was taken in between
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_pid < 0 && pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

void CSvnServeRepository::Stop()
{
    if (m_pid > 0) {
        // SIGKILL cuts open connections at once, with no orderly shutdown; waitpid then reaps the
        // process.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

bool CSvnServeRepository::Start()
{
    // The port may linger for a moment after the old process ended.
    for (int attempt = 0; attempt < 50 && m_pid < 0; ++attempt) {
        Serve();
        if (m_pid < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return m_pid > 0;
}

CSvnServeRepository::~CSvnServeRepository()
{
    // Ends the server before m_folder, which holds the repository, is destroyed.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

int CSvnServeRepository::Svn(const std::vector<std::string>& arguments, std::string* out) const
{
    // User() and Password() take the first map entry, which is the first in sorted order: of bob
    // and alice, alice. The map must therefore not be empty.
    std::vector<std::string> command = {"svn", "--non-interactive", "--no-auth-cache", "--config-dir",
                                        m_folder.File("home"), "--username", User(), "--password", Password()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, out);
}
