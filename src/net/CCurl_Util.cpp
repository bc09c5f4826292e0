#include "net/CCurl_Util.h"

#include "log/CFileLogMsg.h"
#include "net/BodyMask.h"
#include "net/HtmlPageReader.h"
#include "security/CSystemUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace {

const char* const kDefaultDataFolder = "//Fennick";
const char* const kDefaultPostMsg = "//api//example//jsondata";
const char* const kErrorPageFallback = "Known Error From Remote Server!";

// libcurl's global state is set up once for the whole process and kept until it ends.
void EnsureCurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool LogsInfo()
{
    CFileLogMsg* log = CFileLogMsg::GetInstance();
    return log->IsActive() && (log->EnabledLevels() & LOG_INFO) != 0;
}

// The error text of a server's error page: the texts of the children of the element whose id is
// "container", each followed by CR LF; a fixed text when the page has no such element.
std::string ErrorPageText(const std::string& page)
{
    HtmlDocument document = HtmlPageReader::ParsePage(page);
    std::shared_ptr<HtmlElement> container = FindElementById(document.Root(), "container");
    if (!container)
        return kErrorPageFallback;
    std::string text;
    for (const auto& child : container->m_children) {
        std::string piece = ElementText(*child);
        if (!piece.empty())
            text += piece + "\r\n";
    }
    return text;
}

// Writes the bytes to the file, replacing its content. False with the reason when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "Cannot write the downloaded file '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int savedErrno = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        error = "Cannot write the downloaded file '" + path + "': " + std::strerror(savedErrno);
        return false;
    }
    return true;
}

} // namespace

void CPutgetThreadAdapter::operator()() const
{
    m_owner->CurlPutgetThread();
}

// Reads the server addresses (writing the defaults when the settings have none) and starts the worker.
CCurl_Util::CCurl_Util()
{
    EnsureCurlGlobalInit();
    ReadSettings();
    m_running = true;
    m_worker = std::thread(CPutgetThreadAdapter(this));
}

// Stops the worker (a transfer in progress is aborted) and drops whatever is still queued.
CCurl_Util::~CCurl_Util()
{
    m_running = false;
    m_requestEvent.Set();
    if (m_worker.joinable())
        m_worker.join();
    if (m_postHandle)
        curl_easy_cleanup(m_postHandle);
    if (m_downloadHandle)
        curl_easy_cleanup(m_downloadHandle);
}

CCurl_Util& CCurl_Util::GetDownloadInstance()
{
    static CCurl_Util* instance = new CCurl_Util();
    return *instance;
}

void CCurl_Util::ReadSettings()
{
    const std::string appConfig = SettingsFile();
    const CSystemUtil* system = CSystemUtil::GetInstance();
    const std::string source = system->SettingsKeySource();

    const std::string httpURL = ReadValue(appConfig, "HTTP_SERVER", "HttpURL");
    if (IsIniFailure(httpURL)) {
        m_strDataBaseURL = kDefaultServerURL;
        WriteValue(appConfig, "HTTP_SERVER_DATA", "HttpURL", kDefaultServerURL);
        system->WriteSetting("HTTP_SERVER_DATA", "DataFolder", kDefaultDataFolder, appConfig, source, true);
        m_strDataBaseURL += kDefaultDataFolder;
        WriteValue(appConfig, "HTTP_SERVER", "HttpURL", kDefaultServerURL);
        m_strPostURL = kDefaultServerURL;
        system->WriteSetting("HTTP_SERVER", "PostMsg", kDefaultPostMsg, appConfig, source, true);
        m_strPostURL += kDefaultPostMsg;
        WriteValue(appConfig, "HTTP_SERVER", "HttpSSL", "true");
        m_strSSL = "true";
        WriteValue(appConfig, "HTTP_SERVER", "HttpRespWait", "1000");
        m_strRespWait = "10000"; // the run that creates the settings waits longer
    } else {
        m_strDataBaseURL = ReadValue(appConfig, "HTTP_SERVER_DATA", "HttpURL") +
                           system->ReadSetting("HTTP_SERVER_DATA", "DataFolder", appConfig, source, true);
        m_strPostURL = httpURL + system->ReadSetting("HTTP_SERVER", "PostMsg", appConfig, source, true);
        m_strSSL = ReadValue(appConfig, "HTTP_SERVER", "HttpSSL");
        m_strRespWait = ReadValue(appConfig, "HTTP_SERVER", "HttpRespWait");
    }

    const std::string caFile = ReadValue(appConfig, "HTTP_SERVER", kCAFileKey);
    if (!IsIniFailure(caFile) && !caFile.empty())
        m_strCAFile = caFile[0] == '/' ? caFile : GetAppFolder() + "/" + caFile;
}

bool CCurl_Util::GetSSLFlag() const
{
    return Lower(m_strSSL) == "true";
}

int32_t CCurl_Util::GetWaitLimit() const
{
    long value = std::strtol(m_strRespWait.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Posts the body to the URL on the worker and waits up to timeLimit × 100 ms (200 s when it is 0).
// True with the answer on status 200; otherwise false with "timeout", the transfer error text or
// the server's error text. An answer that arrives after its caller gave up is dropped, and a request
// that had not started by then is never sent.
bool CCurl_Util::HttpPutGet(int32_t timeLimit, bool ssl, const std::string& url, const std::string& body,
                            std::string& answer)
{
    if (LogsInfo())
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CCurl_Util::HttpPutGet::%s,\r\n\r\n %s \r\n\r\n", "Enter",
                                               net::MaskPasswords(body).c_str());
    answer.clear();

    uint64_t sequence;
    {
        COSDMutex::CGuard guard(m_requestLock);
        sequence = ++m_nextSequence;
        m_requests.push_back(PutGetRequest{ssl, url, body, timeLimit, sequence});
    }
    m_responseEvent.Reset();
    m_requestEvent.Set();

    const int64_t waitMilliseconds = static_cast<int64_t>(timeLimit == 0 ? 2000 : timeLimit) * 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    bool result = false;
    while (!TakeResult(sequence, answer, result)) {
        if (!m_responseEvent.WaitUntil(deadline)) {
            if (TakeResult(sequence, answer, result))
                break;
            RemoveQueuedRequest(sequence);
            answer = "timeout";
            result = false;
            break;
        }
        m_responseEvent.Reset();
    }

    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CCurl_Util::HttpPutGet::%s", "Exit");
    return result;
}

bool CCurl_Util::TakeResult(uint64_t sequence, std::string& answer, bool& ok)
{
    bool found = false;
    auto take = [&](COSDMutex& lock, std::deque<PutGetResult>& queue, bool success) {
        COSDMutex::CGuard guard(lock);
        while (!queue.empty() && queue.front().m_nSequence <= sequence) {
            if (queue.front().m_nSequence == sequence && !found) {
                answer = std::move(queue.front().m_strText);
                ok = success;
                found = true;
            }
            queue.pop_front();
        }
    };
    take(m_answerLock, m_answers, true);
    take(m_errorLock, m_errors, false);
    return found;
}

bool CCurl_Util::RemoveQueuedRequest(uint64_t sequence)
{
    COSDMutex::CGuard guard(m_requestLock);
    auto found = std::find_if(m_requests.begin(), m_requests.end(),
                              [sequence](const PutGetRequest& request) { return request.m_nSequence == sequence; });
    if (found == m_requests.end())
        return false;
    m_requests.erase(found);
    return true;
}

void CCurl_Util::CurlPutgetThread()
{
    CFileLogMsg* log = CFileLogMsg::GetInstance();
    while (m_running) {
        m_requestEvent.Wait();
        m_requestEvent.Reset();
        while (m_running) {
            PutGetRequest request;
            {
                COSDMutex::CGuard guard(m_requestLock);
                if (m_requests.empty())
                    break;
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
            log->LogMessage(LOG_INFO, "CCurl_Util::CurlPutgetThread::%s", "Request -IN");
            {
                boost::recursive_mutex::scoped_lock transfer(m_transferLock);
                Http_PutGet(request);
            }
            log->LogMessage(LOG_INFO, "CCurl_Util::CurlPutgetThread::%s", "Request-OUT");
        }
    }
    log->LogMessage(LOG_INFO, "CCurl_Util::CurlPutgetThread::%s", "!Thread Terminated");
}

// Verification of the server's certificate and name follows HttpSSL: only "false" turns it off.
void CCurl_Util::ApplyTlsOptions(CURL* handle) const
{
    const bool verify = Lower(m_strSSL) != "false";
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (verify && !m_strCAFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, m_strCAFile.c_str());
}

void CCurl_Util::PrepareTransfer(CURL* handle, const std::string& url, int32_t timeLimit, std::string* sink) const
{
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(std::max<int32_t>(timeLimit, 0)));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CCurl_Util::CurlWriteCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CCurl_Util::CurlProgressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    ApplyTlsOptions(handle);
}

// Runs one request on the worker and queues its answer or error text, tagged with its sequence.
void CCurl_Util::Http_PutGet(const PutGetRequest& request)
{
    CFileLogMsg* log = CFileLogMsg::GetInstance();
    if (!m_postHandle)
        m_postHandle = curl_easy_init();
    log->LogMessage(LOG_INFO, "CCurl_Util::Http_PutGet::%s", "Enter");
    if (!m_postHandle) {
        log->LogMessage(LOG_INFO, "CCurl_Util::HttpPutGet::%s", "Exit");
        return;
    }
    CURL* handle = m_postHandle;
    log->LogMessage(LOG_NOTICE, " CCurl_Util::HttpPutGet:URL:%s\r\n\r\n", request.m_strURL.c_str());

    // Without this header libcurl holds larger bodies back for a "100 Continue" round trip.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    PrepareTransfer(handle, request.m_strURL, request.m_nTimeout, &m_answerBuffer);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.m_strBody.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.m_strBody.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    m_answerBuffer.clear();

    const CURLcode code = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (code != CURLE_OK) {
        fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(code));
        COSDMutex::CGuard guard(m_errorLock);
        m_errors.push_back(PutGetResult{request.m_nSequence, curl_easy_strerror(code)});
    } else {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) {
            COSDMutex::CGuard guard(m_answerLock);
            m_answers.push_back(PutGetResult{request.m_nSequence, std::move(m_answerBuffer)});
        } else {
            log->LogMessage(LOG_INFO, " CCurl_Util::HttpPutGet(200)::%s\r\n\r\n", m_answerBuffer.c_str());
            std::string error = ErrorPageText(m_answerBuffer);
            COSDMutex::CGuard guard(m_errorLock);
            m_errors.push_back(PutGetResult{request.m_nSequence, std::move(error)});
        }
    }
    m_answerBuffer.clear();
    m_responseEvent.Set();
    log->LogMessage(LOG_INFO, "CCurl_Util::HttpPutGet::%s", "Exit");
}

size_t CCurl_Util::CurlWriteCallback(char* data, size_t size, size_t count, void* buffer)
{
    const size_t bytes = size * count;
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CurlWriteCallback::%ld", static_cast<long>(bytes));
    static_cast<std::string*>(buffer)->append(data, bytes);
    return bytes;
}

// Aborts a transfer when the object is being destroyed.
int CCurl_Util::CurlProgressCallback(void* owner, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<CCurl_Util*>(owner)->m_running ? 0 : 1;
}

// Downloads remotePath from the file location: serverFolder + "//" + remotePath when a server folder
// is given (it then replaces the file location of this object), otherwise the object's data base URL
// followed directly by remotePath.
bool CCurl_Util::DownloadDataFile(int32_t timeLimit, bool ssl, const std::string& serverFolder,
                                  const std::string& remotePath, const std::string& localPath, std::string& error)
{
    std::string url;
    if (!serverFolder.empty()) {
        m_strDataBaseURL = serverFolder;
        url = m_strDataBaseURL + "//" + remotePath;
    } else {
        url = m_strDataBaseURL + remotePath;
    }
    return HttpFileDownLoad(timeLimit, ssl, url, localPath, error);
}

// Fetches the URL with a GET on the calling thread (time limit in seconds) and writes the body to
// localPath byte for byte. True when the server answered 200 and the file was written. A transfer
// error gives false with an empty error text; another status gives false with the body as error
// text; a file that cannot be written gives false with the reason.
bool CCurl_Util::HttpFileDownLoad(int32_t timeLimit, bool /*ssl*/, const std::string& url,
                                  const std::string& localPath, std::string& error)
{
    COSDMutex::CGuard guard(m_downloadLock);
    if (!m_downloadHandle)
        m_downloadHandle = curl_easy_init();
    if (!m_downloadHandle)
        return false;
    CURL* handle = m_downloadHandle;
    CFileLogMsg* log = CFileLogMsg::GetInstance();
    log->LogMessage(LOG_INFO, " CCurl_Util::HttpFileDownLoad:URL file:%s\r\n\r\n", url.c_str());
    log->LogMessage(LOG_INFO, " CCurl_Util::HttpFileDownLoad:Local File:%s\r\n\r\n", localPath.c_str());
    error.clear();

    std::string buffer;
    PrepareTransfer(handle, url, timeLimit, &buffer);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(code));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        log->LogMessage(LOG_INFO, " CCurl_Util::HttpFileDownLoad(200)::%s\r\n\r\n", buffer.c_str());
        error = buffer;
        return false;
    }
    return WriteWholeFile(localPath, buffer, error);
}
