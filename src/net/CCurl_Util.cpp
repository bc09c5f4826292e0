#include "net/CCurl_Util.h"

#include "log/CFileLogMsg.h"
#include "net/BodyMask.h"
#include "net/CClientSession.h"
#include "net/HtmlPageReader.h"
#include "security/CSystemUtil.h"

#include <algorithm>
#include <boost/thread/locks.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace {

const char* const kDefaultDataFolder = "//Fennick";
const char* const kDefaultPostMsg = "//api//example//jsondata";
const char* const kDefaultSSL = "true";
const char* const kDefaultRespWait = "1000";
const char* const kTimeoutText = "timeout";
const char* const kErrorPageFallback = "Known Error From Remote Server!";

void IgnoreSignal(int) {}

// libcurl's global state is set up once for the whole process and kept until it ends. Transfers
// run without libcurl's signal handling (see PrepareTransfer); a write to a socket the peer has
// closed then comes back as an error instead of ending the process: SIGPIPE gets a handler that
// does nothing, unless someone has already chosen what it does. A handler (unlike ignoring the
// signal) is not handed down to the programs this one starts.
void EnsureCurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        struct sigaction current = {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO)) {
            struct sigaction quiet = {};
            quiet.sa_handler = &IgnoreSignal;
            quiet.sa_flags = SA_RESTART;
            sigemptyset(&quiet.sa_mask);
            sigaction(SIGPIPE, &quiet, nullptr);
        }
    });
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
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

CCurl_Util::CCurl_Util() : CCurl_Util(EndpointSettings::Read()) {}

// Takes the server addresses and starts the worker.
CCurl_Util::CCurl_Util(EndpointSettings settings)
    : m_strDataBaseURL(std::move(settings.dataBaseURL)), m_strPostURL(std::move(settings.postURL)),
      m_strSSL(std::move(settings.ssl)), m_strRespWait(std::move(settings.respWait)),
      m_strCAFile(std::move(settings.caFile))
{
    EnsureCurlGlobalInit();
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

namespace {

// A key of AppConfig.ini; a key that is absent gets the default, which is also written.
std::string ReadOrWriteDefault(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& defaultValue, bool enciphered)
{
    const CSystemUtil* system = CSystemUtil::GetInstance();
    const std::string source = system->SettingsKeySource();
    std::string ignored;
    if (ini::Lookup(file, section, key, 0, ignored) == ini::LookupResult::Absent) {
        system->WriteSetting(section, key, defaultValue, file, source, enciphered);
        return defaultValue;
    }
    return enciphered ? system->ReadSetting(section, key, file, source, true)
                      : CIniFileAccess::GetInstance().ReadValue(file, section, key);
}

} // namespace

EndpointSettings EndpointSettings::Read()
{
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const std::string appConfig = ini.SettingsFile();
    const CSystemUtil* system = CSystemUtil::GetInstance();
    const std::string source = system->SettingsKeySource();
    EndpointSettings settings;

    const std::string httpURL = ini.ReadValue(appConfig, "HTTP_SERVER", "HttpURL");
    if (IsIniFailure(httpURL)) {
        const std::string serverURL = CCurl_Util::kDefaultServerURL;
        settings.dataBaseURL = serverURL;
        ini.WriteValue(appConfig, "HTTP_SERVER_DATA", "HttpURL", serverURL);
        system->WriteSetting("HTTP_SERVER_DATA", "DataFolder", kDefaultDataFolder, appConfig, source, true);
        settings.dataBaseURL += kDefaultDataFolder;
        ini.WriteValue(appConfig, "HTTP_SERVER", "HttpURL", serverURL);
        settings.postURL = serverURL;
        system->WriteSetting("HTTP_SERVER", "PostMsg", kDefaultPostMsg, appConfig, source, true);
        settings.postURL += kDefaultPostMsg;
        ini.WriteValue(appConfig, "HTTP_SERVER", "HttpSSL", kDefaultSSL);
        settings.ssl = kDefaultSSL;
        ini.WriteValue(appConfig, "HTTP_SERVER", "HttpRespWait", kDefaultRespWait);
        settings.respWait = "10000"; // the run that creates the settings waits longer
    } else {
        // A settings file written by hand may lack some keys: each gets its default, as on the first run.
        // A key that is present keeps its value, even one that cannot be deciphered.
        settings.dataBaseURL = ReadOrWriteDefault(appConfig, "HTTP_SERVER_DATA", "HttpURL", httpURL, false);
        settings.dataBaseURL +=
            ReadOrWriteDefault(appConfig, "HTTP_SERVER_DATA", "DataFolder", kDefaultDataFolder, true);
        settings.postURL = httpURL + ReadOrWriteDefault(appConfig, "HTTP_SERVER", "PostMsg", kDefaultPostMsg, true);
        settings.ssl = ReadOrWriteDefault(appConfig, "HTTP_SERVER", "HttpSSL", kDefaultSSL, false);
        settings.respWait = ReadOrWriteDefault(appConfig, "HTTP_SERVER", "HttpRespWait", kDefaultRespWait, false);
        if (!CCurl_Util::ParseSSLSetting(settings.ssl))
            CFileLogMsg::GetInstance()->LogMessage(
                LOG_INFO, "CCurl_Util::ReadSettings::HttpSSL \"%s\" is not a yes/no value; certificates are verified",
                settings.ssl.c_str());
    }

    const std::string caFile = ini.ReadValue(appConfig, "HTTP_SERVER", CCurl_Util::kCAFileKey);
    if (!IsIniFailure(caFile) && !caFile.empty())
        settings.caFile = caFile[0] == '/' ? caFile : ini.GetAppFolder() + "/" + caFile;
    return settings;
}

std::optional<bool> CCurl_Util::ParseSSLSetting(const std::string& value)
{
    const std::string lower = Lower(value);
    if (lower == "true" || lower == "yes" || lower == "on" || lower == "1")
        return true;
    if (lower == "false" || lower == "no" || lower == "off" || lower == "0")
        return false;
    return std::nullopt;
}

bool CCurl_Util::GetSSLFlag() const
{
    return ParseSSLSetting(m_strSSL).value_or(true);
}

int32_t CCurl_Util::GetWaitLimit() const
{
    long value = std::strtol(m_strRespWait.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Posts the body to the URL with HttpPost; a post to the command address carries the session's
// token while there is one.
bool CCurl_Util::HttpPutGet(int32_t timeLimit, bool ssl, const std::string& url, const std::string& body,
                            std::string& answer, long* status)
{
    PostOptions options;
    if (url == m_strPostURL)
        options.bearerToken = CClientSession::GetInstance().Token();
    return HttpPost(timeLimit, ssl, url, body, options, answer, status);
}

namespace {

CCurl_Util::PostObserver& Observer()
{
    static CCurl_Util::PostObserver observer;
    return observer;
}

} // namespace

void CCurl_Util::SetPostObserver(PostObserver observer)
{
    Observer() = std::move(observer);
}

// Posts the body to the URL (on the calling thread when the client is idle, otherwise on the worker)
// and waits up to timeLimit × 100 ms (200 s when it is 0).
// True with the answer on status 200; otherwise false with "timeout", the transfer error text or
// the server's error text. The HTTP status goes to status when one is given (0: no answer). The
// transfer is given the same time: when the caller hears "timeout" its transfer has ended (or is
// being aborted), so the next request does not wait behind it. An answer that arrives after its
// caller gave up is dropped, and a request that had not started by then is never sent.
bool CCurl_Util::HttpPost(int32_t timeLimit, bool ssl, const std::string& url, const std::string& body,
                          const PostOptions& options, std::string& answer, long* status)
{
    if (Observer())
        Observer()(url, body, options);
    if (CFileLogMsg::GetInstance()->Logs(LOG_INFO))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CCurl_Util::HttpPutGet::%s,\r\n\r\n %s \r\n\r\n", "Enter",
                                               options.secretBody ? "(a body with a password, not logged)"
                                                                  : net::MaskPasswords(body).c_str());
    answer.clear();
    long answerStatus = 0;

    const int64_t waitMilliseconds = static_cast<int64_t>(timeLimit == 0 ? 2000 : timeLimit) * 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    uint64_t sequence;
    {
        COSDMutex::CGuard guard(m_requestLock);
        sequence = ++m_nextSequence;
        m_requests.push_back(PutGetRequest{ssl, url, body, timeLimit, sequence, deadline, options});
    }
    m_responseEvent.Reset();
    // When nothing else is waiting or under way, the caller makes the transfer itself: the same
    // transfer on the same connection with the same time limit, without the two thread wake-ups
    // that a hand-over to the worker costs (a good part of a request to a near server).
    if (!SendIfIdle(sequence))
        m_requestEvent.Set();

    bool result = false;
    while (!TakeResult(sequence, answer, answerStatus, result)) {
        if (m_cancelledSequence >= sequence) {
            RemoveQueuedRequest(sequence);
            result = false;
            break;
        }
        if (!m_responseEvent.WaitUntil(deadline)) {
            if (TakeResult(sequence, answer, answerStatus, result))
                break;
            m_abandonedSequence = sequence;
            RemoveQueuedRequest(sequence);
            answer = kTimeoutText;
            answerStatus = 0;
            result = false;
            break;
        }
        m_responseEvent.Reset();
    }
    if (!result && m_cancelledSequence >= sequence) {
        answer = kCancelledText;
        answerStatus = 0;
    }
    if (status)
        *status = answerStatus;

    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CCurl_Util::HttpPutGet::%s", "Exit");
    return result;
}

void CCurl_Util::CancelRequests()
{
    uint64_t last;
    {
        COSDMutex::CGuard guard(m_requestLock);
        last = m_nextSequence;
        m_requests.clear();
    }
    m_cancelledSequence = last;
    if (m_abandonedSequence < last)
        m_abandonedSequence = last;
    m_responseEvent.Set();
}

bool CCurl_Util::TakeResult(uint64_t sequence, std::string& answer, long& status, bool& ok)
{
    bool found = false;
    auto take = [&](COSDMutex& lock, std::deque<PutGetResult>& queue, bool success) {
        COSDMutex::CGuard guard(lock);
        while (!queue.empty() && queue.front().m_nSequence <= sequence) {
            if (queue.front().m_nSequence == sequence && !found) {
                answer = std::move(queue.front().m_strText);
                status = queue.front().m_nStatus;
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

bool CCurl_Util::SendIfIdle(uint64_t sequence)
{
    boost::unique_lock<boost::recursive_mutex> transfer(m_transferLock, boost::try_to_lock);
    if (!transfer.owns_lock())
        return false;
    PutGetRequest request;
    {
        COSDMutex::CGuard guard(m_requestLock);
        if (m_requests.size() != 1 || m_requests.front().m_nSequence != sequence)
            return false;
        request = std::move(m_requests.front());
        m_requests.pop_front();
    }
    Http_PutGet(request);
    return true;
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

// Verification of the server's certificate and name follows HttpSSL: only a "no" turns it off.
void CCurl_Util::ApplyTlsOptions(CURL* handle) const
{
    const bool verify = GetSSLFlag();
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (verify && !m_strCAFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, m_strCAFile.c_str());
}

void CCurl_Util::PrepareTransfer(CURL* handle, const std::string& url, long timeLimitMilliseconds,
                                 std::string* sink, const CTransferWatch* watch) const
{
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, std::max(timeLimitMilliseconds, 0L));
    // No signals: libcurl would otherwise set and restore SIGPIPE's handling around every transfer
    // (six system calls a request, and a race with the other thread's transfers); its name look-ups
    // run on a thread of their own, so time limits need no alarm either.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CCurl_Util::CurlWriteCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CCurl_Util::CurlProgressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, watch);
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
    // The transfer gets the time its caller has left, so that it is over when the caller gives up.
    // One whose caller has already given up is not sent.
    const auto timeLeft =
        std::chrono::ceil<std::chrono::milliseconds>(request.m_deadline - std::chrono::steady_clock::now());
    if (timeLeft.count() <= 0 || m_abandonedSequence >= request.m_nSequence) {
        log->LogMessage(LOG_INFO, "CCurl_Util::Http_PutGet::%s", "Not sent: its caller gave up");
        log->LogMessage(LOG_INFO, "CCurl_Util::HttpPutGet::%s", "Exit");
        return;
    }
    CURL* handle = m_postHandle;
    log->LogMessage(LOG_NOTICE, " CCurl_Util::HttpPutGet:URL:%s\r\n\r\n", request.m_strURL.c_str());

    // Without this header libcurl holds larger bodies back for a "100 Continue" round trip.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    const PostOptions& options = request.m_options;
    if (!options.contentType.empty())
        headers = curl_slist_append(headers, ("Content-Type: " + options.contentType).c_str());
    if (!options.bearerToken.empty())
        headers = curl_slist_append(headers, ("Authorization: Bearer " + options.bearerToken).c_str());
    m_postWatch.m_nSequence = request.m_nSequence;
    PrepareTransfer(handle, request.m_strURL, static_cast<long>(timeLeft.count()), &m_answerBuffer,
                    &m_postWatch);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.m_strBody.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.m_strBody.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    m_answerBuffer.clear();

    const CURLcode code = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (code != CURLE_OK) {
        fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(code));
        // Out of time, or aborted because the caller gave up: either way its caller's wait is over,
        // and what it hears (or would have heard) is the time-out.
        const bool outOfTime = code == CURLE_OPERATION_TIMEDOUT || code == CURLE_ABORTED_BY_CALLBACK;
        COSDMutex::CGuard guard(m_errorLock);
        m_errors.push_back(
            PutGetResult{request.m_nSequence, outOfTime ? kTimeoutText : curl_easy_strerror(code)});
    } else {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // The session ends before its caller hears the answer, so that the caller already finds it ended.
        if (status == 401 && !options.bearerToken.empty())
            CClientSession::GetInstance().EndByServer(options.bearerToken);
        if (status == 200) {
            COSDMutex::CGuard guard(m_answerLock);
            m_answers.push_back(PutGetResult{request.m_nSequence, std::move(m_answerBuffer), status});
        } else {
            log->LogMessage(LOG_INFO, " CCurl_Util::HttpPutGet(200)::%s\r\n\r\n", m_answerBuffer.c_str());
            std::string error = ErrorPageText(m_answerBuffer);
            COSDMutex::CGuard guard(m_errorLock);
            m_errors.push_back(PutGetResult{request.m_nSequence, std::move(error), status});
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

// Aborts a transfer when the object is being destroyed or when the caller of the request has given up.
int CCurl_Util::CurlProgressCallback(void* data, curl_off_t announced, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* watch = static_cast<const CTransferWatch*>(data);
    // The answer's announced length is reserved once it is known: growing by doubling would hold
    // two copies of a large answer ("All" of many contacts) for a moment.
    if (watch->m_sink && announced > 0 && announced <= kLargestReservation &&
        static_cast<size_t>(announced) > watch->m_sink->capacity())
        watch->m_sink->reserve(static_cast<size_t>(announced));
    if (!watch->m_owner->m_running)
        return 1;
    return watch->m_nSequence != 0 && watch->m_owner->m_abandonedSequence >= watch->m_nSequence ? 1 : 0;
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

    // Runs on the caller's thread, so its own limit is the caller's; 0 is none.
    std::string buffer;
    PrepareTransfer(handle, url, static_cast<long>(std::max<int32_t>(timeLimit, 0)) * 1000, &buffer,
                    &m_downloadWatch);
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
