/*
 * Runs the external programs that tests need: the endpoint, a private MariaDB server and
 * command-line tools. Everything is launched by SpawnProcess, which returns without waiting for
 * the program to end; RunCommand adds that wait, while the two server classes poll until their
 * server is usable. Both classes hold the pid until the process is reaped and then set it to -1,
 * so their Stop may be called again and the destructors simply call it. Output goes to files in
 * temporary folders, from which the port and the error texts are read back.
 */
#include "support/ServerProcess.h"

#include "support/TempFolder.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Returns the child's pid, or -1 when no pipe or process could be made. The caller has to reap the
// child with waitpid.
int SpawnProcess(const std::vector<std::string>& arguments, const std::string& out, const std::string& err,
                 const std::string& input)
{
    int pipeIn[2] = {-1, -1};
    if (!input.empty() && pipe(pipeIn) != 0)
        return -1;
    // Taken before the fork so that the child can tell whether its parent is still the same.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A child never outlives the test or benchmark that started it, even when that is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died between fork and prctl, in which case the death signal would
        // never come; a changed parent pid reveals that.
        if (getppid() != parent)
            _exit(125);
        if (pipeIn[0] >= 0) {
            dup2(pipeIn[0], 0);
            // The child must drop its own copy of the write end, or it would never see the end of
            // its input.
            close(pipeIn[1]);
        } else {
            // Without input the child reads end of file at once instead of waiting on the test's
            // terminal.
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execvp searches PATH, so bare names such as "mariadb" work. It returns only on failure;
        // _exit then leaves without running the exit handlers or flushing the buffers copied from
        // the parent, and 127 is the status a caller sees for a program that was not found.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pipeIn[0] >= 0) {
        close(pipeIn[0]);
        // The input is written before the function returns, so text larger than the pipe's buffer
        // blocks here until the child reads. Closing the write end afterwards gives the child its
        // end of file.
        ssize_t written = write(pipeIn[1], input.data(), input.size());
        (void)written;
        close(pipeIn[1]);
    }
    return pid;
}

bool CreateEndpointAccount(const std::string& target, const std::string& username, const std::string& password,
                           uint32_t userId, std::string* output, const std::vector<std::string>& more,
                           const std::string& binary)
{
    std::vector<std::string> arguments = {binary,      "create-account", "--username", username, "--user-id",
                                          std::to_string(userId), "--db", target};
    arguments.insert(arguments.end(), more.begin(), more.end());
    // The password goes in as a line on standard input, which keeps it out of the process list.
    return RunCommand(arguments, output, password + "\n") == 0;
}

// True once the whole process stands still, which lasts until it gets SIGCONT; false when it
// cannot be signalled or has not stopped within ten seconds.
bool SuspendProcess(int pid)
{
    if (kill(pid, SIGSTOP) != 0)
        return false;
    // kill returns before the stop has reached every thread: until then the process's other threads
    // go on serving. It has when each task's state is "T" (stopped) or "t" (traced).
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        bool stopped = true;
        boost::system::error_code ignored;
        for (boost::filesystem::directory_iterator task(tasks, ignored), end; !ignored && task != end;
             task.increment(ignored)) {
            std::ifstream in((task->path() / "stat").string());
            std::string stat;
            std::getline(in, stat);
            // The line reads "pid (name) state ...", and the name may itself contain spaces and
            // parentheses. In "12 (a) b) T 1" the last ")" is the one that ends the name, and the
            // state stands two characters after it. An unreadable line gives "?", which counts as
            // still running.
            const size_t name = stat.rfind(')');
            const char state = name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
            if (state != 'T' && state != 't') {
                stopped = false;
                break;
            }
        }
        // A listing that broke off with an error proves nothing about the remaining tasks, so it
        // leads to another round.
        if (stopped && !ignored)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Binds to port 0, reads back the number the system chose and closes the socket; 0 means failure.
// The number is not reserved after the return, so use it soon.
int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool MakeTestCertificate(const std::string& folder, const std::string& subjectAltName, std::string* output)
{
    return RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-days", "2", "-subj", "/CN=orrindale-test", "-addext", "subjectAltName=" + subjectAltName,
                       "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"},
                      output) == 0;
}

CServerProcess::CServerProcess(const std::vector<std::string>& arguments, const std::string& binary)
{
    m_stdout = m_files.File("out");
    m_stderr = m_files.File("err");
    // Port 0 lets parallel tests run without agreeing on ports; the number really used is learned
    // from the log below.
    std::vector<std::string> command = {binary, "serve", "--listen", "127.0.0.1:0"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    m_pid = SpawnProcess(command, m_stdout, m_stderr);
    const std::regex listening("listening on https?://[^:]+:([0-9]+)");
    // Up to 600 rounds of 20 ms, so about 12 seconds. On a timeout m_pid stays set, and the
    // destructor still ends the process.
    for (int i = 0; i < 600 && m_pid > 0; ++i) {
        std::smatch match;
        const std::string err = CTempFolder::Read(m_stderr);
        if (std::regex_search(err, match, listening)) {
            m_port = std::stoi(match[1]);
            return;
        }
        int status = 0;
        // The process ended by itself and has now been reaped; clearing the pid keeps Stop from
        // signalling a number the system may have given to another process.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fprintf(stderr, "server did not start: %s\n", CTempFolder::Read(m_stderr).c_str());
}

CServerProcess::~CServerProcess()
{
    Stop();
}

std::string CServerProcess::ErrorLog() const
{
    return CTempFolder::Read(m_stderr);
}

std::string CServerProcess::AccessLog() const
{
    return CTempFolder::Read(m_stdout);
}

// Returns the exit status of an orderly end; -1 when nothing was running, when a signal ended the
// process or when it had to be killed.
int CServerProcess::Stop()
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    // 500 rounds of 10 ms give the server about five seconds to finish before it is killed.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it also removes the zombie.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -1;
}

int RunCommand(const std::vector<std::string>& arguments, std::string* out, const std::string& input)
{
    const CTempFolder files;
    const std::string outFile = files.File("out");
    const std::string errFile = files.File("err");
    int pid = SpawnProcess(arguments, outFile, errFile, input);
    int status = 0;
    waitpid(pid, &status, 0);
    // Standard output comes first and the error output after it, not in the order written. Both
    // must be read before files goes out of scope.
    if (out)
        *out = CTempFolder::Read(outFile) + CTempFolder::Read(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CMariaDbServer::CMariaDbServer(std::string password, std::vector<std::string> serverOptions)
    : m_password(std::move(password)), m_serverOptions(std::move(serverOptions))
{
    boost::filesystem::create_directories(m_folder.File("data"));
    // A temporary folder of its own: servers of parallel tests must not share /tmp's temporary
    // tables (one run failed with "Could not remove temporary table '/tmp/#sql-temptable-…'").
    boost::filesystem::create_directories(m_folder.File("tmp"));
    m_socket = m_folder.File("mysqld.sock");
    // Creating the system tables has been seen to fail once in a while on a loaded machine: try
    // again in a fresh folder before giving up, and keep what the server logged.
    std::string output;
    bool installed = false;
    for (int attempt = 0; attempt < 3 && !installed; ++attempt) {
        boost::system::error_code ignored;
        // A failed attempt can leave half-made tables behind, so each round begins with an empty
        // data folder.
        boost::filesystem::remove_all(m_folder.File("data"), ignored);
        boost::filesystem::create_directories(m_folder.File("data"));
        installed = RunCommand({"mariadb-install-db", "--no-defaults", "--user=root", "--datadir=" + m_folder.File("data"),
                                "--tmpdir=" + m_folder.File("tmp"), "--auth-root-authentication-method=socket",
                                "--skip-test-db"},
                               &output) == 0;
        if (!installed) {
            // RunCommand has just replaced output, so the text describes the latest attempt, with
            // the server's own log added.
            for (auto& entry : boost::filesystem::directory_iterator(m_folder.File("data")))
                if (entry.path().extension() == ".err")
                    output += CTempFolder::Read(entry.path().string());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    if (!installed) {
        m_error = "mariadb-install-db failed: " + output;
        return;
    }
    // Chosen once, outside Start, so a server that is stopped and started again keeps its port and
    // earlier target strings stay valid.
    m_port = FreeLoopbackPort();
    Start();
}

bool CMariaDbServer::Start()
{
    m_error.clear();
    std::vector<std::string> command = {"mariadbd", "--no-defaults", "--user=root", "--datadir=" + m_folder.File("data"),
                                        "--tmpdir=" + m_folder.File("tmp"), "--socket=" + m_socket, "--port=" + std::to_string(m_port),
                                        "--bind-address=127.0.0.1", "--skip-name-resolve",
                                        "--pid-file=" + m_folder.File("mysqld.pid"), "--log-error=" + m_folder.File("err.log")};
    // Added last because the server lets a later option override an earlier one.
    command.insert(command.end(), m_serverOptions.begin(), m_serverOptions.end());
    m_pid = SpawnProcess(command, m_folder.File("out.log"), m_folder.File("stderr.log"));
    for (int i = 0; i < 300; ++i) {
        if (RunCommand({"mariadb", "--no-defaults", "--socket=" + m_socket, "-uroot", "-e",
                        "CREATE USER IF NOT EXISTS 'orrindale'@'127.0.0.1' IDENTIFIED BY '" + m_password +
                            "'; GRANT ALL ON *.* TO 'orrindale'@'127.0.0.1';"}) == 0)
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "mariadbd ended: " + CTempFolder::Read(m_folder.File("err.log"));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached after 300 failed probes with 50 ms pauses. The process may still be running; its pid
    // is kept so that Stop can end it.
    m_error = "mariadbd did not become ready";
    return false;
}

void CMariaDbServer::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waits without a limit, so the data folder is no longer in use when this returns and Start
    // can open it again.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

CMariaDbServer::~CMariaDbServer()
{
    Stop();
}

// Each call empties the named database, so call it once per test and keep the string. The name
// goes into the SQL unquoted and must be a plain identifier. The result carries no password;
// whoever opens it supplies that separately.
std::string CMariaDbServer::Target(const std::string& database)
{
    RunCommand({"mariadb", "--no-defaults", "--socket=" + m_socket, "-uroot", "-e",
                "DROP DATABASE IF EXISTS " + database + "; CREATE DATABASE " + database +
                    " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"});
    return "mysql:db=" + database + " user=orrindale host=127.0.0.1 port=" + std::to_string(m_port);
}
