#include "ChildProcess.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <csignal>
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

namespace {

int Spawn(const std::vector<std::string>& arguments, const std::string& outFile, const std::string& errFile)
{
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A child never outlives the benchmark, even when the benchmark is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(125);
        int null = open("/dev/null", O_RDONLY);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace

CChildProcess::~CChildProcess()
{
    Stop();
}

bool CChildProcess::Start(const std::vector<std::string>& arguments, const std::string& outFile,
                          const std::string& errFile)
{
    Stop();
    m_pid = Spawn(arguments, outFile, errFile);
    return m_pid > 0;
}

bool CChildProcess::WaitForOutput(const std::string& file, const std::string& pattern, double seconds,
                                  std::string& match)
{
    const std::regex expression(pattern);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        const std::string text = ReadFile(file);
        std::smatch found;
        if (std::regex_search(text, found, expression)) {
            match = found.size() > 1 ? found[1].str() : found[0].str();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CChildProcess::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

void CChildProcess::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

int RunCommand(const std::vector<std::string>& arguments, std::string& output)
{
    CTempFolder folder;
    const int pid = Spawn(arguments, folder.File("out"), folder.File("err"));
    if (pid <= 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    output = ReadFile(folder.File("out")) + ReadFile(folder.File("err"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

bool WaitForPort(int port, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

CTempFolder::CTempFolder()
{
    auto path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("orrindale-bench-%%%%-%%%%");
    boost::filesystem::create_directories(path);
    m_path = path.string();
}

CTempFolder::~CTempFolder()
{
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_path, ignored);
}
