#pragma once

#include "config/CIniFileAccess.h"
#include "config/IDataFileDownloader.h"
#include "net/COSDMutex.h"

#include <atomic>
#include <boost/thread/recursive_mutex.hpp>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// What a post carries besides its address and body.
struct PostOptions {
    std::string contentType;  // the Content-Type header; libcurl's form type when empty
    std::string bearerToken;  // sent as "Authorization: Bearer <token>" when not empty
    bool secretBody = false;  // the body holds a password: the log gets no copy of it
};

// One queued request of an HTTP client.
struct PutGetRequest {
    bool m_bSSL = false;        // carried with the request; verification follows the HttpSSL setting
    std::string m_strURL;
    std::string m_strBody;
    int32_t m_nTimeout = 0;     // the caller's limit in tenths of a second; 0 for the long default
    uint64_t m_nSequence = 0;   // pairs the answer with the caller that is waiting for it
    // When the caller stops waiting: the transfer must be over by then, and is not started after it.
    std::chrono::steady_clock::time_point m_deadline;
    PostOptions m_options;
};

// One result of a transfer, tagged with the request it belongs to.
struct PutGetResult {
    uint64_t m_nSequence = 0;
    std::string m_strText;
    long m_nStatus = 0; // the HTTP status; 0 when no answer came
};

// The client's endpoint settings from AppConfig.ini, read once at start.
struct EndpointSettings {
    std::string dataBaseURL;  // the file location: HttpURL and DataFolder of HTTP_SERVER_DATA
    std::string postURL;      // the command address: HttpURL and PostMsg of HTTP_SERVER
    std::string ssl;          // HttpSSL as written
    std::string respWait;     // HttpRespWait as written (tenths of a second)
    std::string caFile;       // HttpCAFile made absolute; empty when not set

    // Reads the settings file; a key that is absent gets its default, which is also written (the
    // whole HTTP part on the first run).
    static EndpointSettings Read();
};

class CCurl_Util;

// Runs the worker loop of one CCurl_Util object.
class CPutgetThreadAdapter {
public:
    explicit CPutgetThreadAdapter(CCurl_Util* owner) : m_owner(owner) {}
    void operator()() const;

private:
    CCurl_Util* m_owner;
};

// The program's HTTP client: posts a body to the server endpoint on a worker thread of its own and
// waits for the answer with a time limit; downloads plain files from the server's file location.
// The server addresses come from AppConfig.ini, whose HTTP defaults are written on first use.
// Posts to the command address carry the token of the process's session (CClientSession).
class CCurl_Util : public CIniFileAccess, public IDataFileDownloader {
public:
    // With the settings as they are in AppConfig.ini now (EndpointSettings::Read).
    CCurl_Util();
    explicit CCurl_Util(EndpointSettings settings);
    ~CCurl_Util() override;
    CCurl_Util(const CCurl_Util&) = delete;
    CCurl_Util& operator=(const CCurl_Util&) = delete;

    // The process-wide client used for file downloads, created on first use and never destroyed.
    static CCurl_Util& GetDownloadInstance();

    // Called with every post of every client before it is queued (address, body, options), for
    // tools that replay what the program sends. Set it while no post runs; empty: none.
    using PostObserver = std::function<void(const std::string& url, const std::string& body, const PostOptions&)>;
    static void SetPostObserver(PostObserver observer);

    [[nodiscard]] bool HttpPutGet(int32_t timeLimit, bool ssl, const std::string& url, const std::string& body,
                                  std::string& answer, long* status = nullptr);
    [[nodiscard]] bool HttpPost(int32_t timeLimit, bool ssl, const std::string& url, const std::string& body,
                                const PostOptions& options, std::string& answer, long* status = nullptr);
    [[nodiscard]] bool DownloadDataFile(int32_t timeLimit, bool ssl, const std::string& serverFolder,
                                        const std::string& remotePath, const std::string& localPath,
                                        std::string& error) override;
    [[nodiscard]] bool HttpFileDownLoad(int32_t timeLimit, bool ssl, const std::string& url,
                                        const std::string& localPath, std::string& error);

    std::string GetPostURL() const { return m_strPostURL; }
    std::string GetDataBaseURL() const { return m_strDataBaseURL; }
    // Whether the server's certificate and name are verified: HttpSSL read by ParseSSLSetting, and
    // true when it is not a yes/no value.
    bool GetSSLFlag() const;
    // A HttpSSL value as a yes/no value, in any case: true/yes/on/1 give true, false/no/off/0 give
    // false; anything else (an empty value too) gives nothing.
    static std::optional<bool> ParseSSLSetting(const std::string& value);
    // HttpRespWait as a decimal number; 0 when it is not one.
    int32_t GetWaitLimit() const;

    // Ends every post made so far: a transfer under way is aborted (within a second), a queued one
    // is never sent, and each of their callers returns false with kCancelledText at once.
    void CancelRequests();
    static constexpr const char* kCancelledText = "cancelled";

    // Base URL written under both HttpURL keys on first use.
    static constexpr const char* kDefaultServerURL = "http://127.0.0.1:8088";
    // Optional settings key (section HTTP_SERVER): a PEM file of the certificates to trust instead of
    // the system's, for a server with a self-signed certificate. A relative path starts at the program folder.
    static constexpr const char* kCAFileKey = "HttpCAFile";

private:
    friend class CPutgetThreadAdapter;

    // What the progress callback of a transfer looks at: the object, the sequence of the request
    // being sent (0 for a download, which no caller abandons), and where the answer goes.
    struct CTransferWatch {
        const CCurl_Util* m_owner;
        uint64_t m_nSequence;
        std::string* m_sink = nullptr;
    };
    // Largest announced answer length reserved ahead of the answer.
    static constexpr curl_off_t kLargestReservation = curl_off_t{1} << 30;

    void CurlPutgetThread();
    void Http_PutGet(const PutGetRequest& request);
    void ApplyTlsOptions(CURL* handle) const;
    // The options every transfer sets: time limit in milliseconds (0: none), answer into sink,
    // HTTP/1.1, URL, abort on destruction or when the caller gave up, TLS verification.
    void PrepareTransfer(CURL* handle, const std::string& url, long timeLimitMilliseconds, std::string* sink,
                         const CTransferWatch* watch) const;
    // Removes stale results and takes the one for the sequence; true when one was found.
    bool TakeResult(uint64_t sequence, std::string& answer, long& status, bool& ok);
    bool RemoveQueuedRequest(uint64_t sequence);
    // Makes the transfer of the queued request on the calling thread when it is the only request
    // and no transfer runs; false (the request stays queued for the worker) otherwise.
    bool SendIfIdle(uint64_t sequence);
    static size_t CurlWriteCallback(char* data, size_t size, size_t count, void* buffer);
    static int CurlProgressCallback(void* owner, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::string m_strDataBaseURL;
    std::string m_strPostURL;
    std::string m_strSSL;
    std::string m_strRespWait;
    std::string m_strCAFile;

    boost::recursive_mutex m_transferLock;
    COSDEvent m_requestEvent;
    COSDEvent m_responseEvent;
    std::atomic<bool> m_running{false};
    std::thread m_worker;

    COSDMutex m_requestLock;
    std::deque<PutGetRequest> m_requests;
    COSDMutex m_answerLock;
    std::deque<PutGetResult> m_answers;
    COSDMutex m_errorLock;
    std::deque<PutGetResult> m_errors;
    uint64_t m_nextSequence = 0;
    // The latest request whose caller stopped waiting; its transfer, and any before it, are aborted.
    std::atomic<uint64_t> m_abandonedSequence{0};
    // Every request up to this one was cancelled by CancelRequests.
    std::atomic<uint64_t> m_cancelledSequence{0};


    // Kept between transfers so that the connection to the server stays open (keep-alive).
    CURL* m_postHandle = nullptr;   // used by the worker only
    std::string m_answerBuffer;     // written by the transfer only
    CTransferWatch m_postWatch{this, 0, &m_answerBuffer};
    COSDMutex m_downloadLock;
    CURL* m_downloadHandle = nullptr;
    CTransferWatch m_downloadWatch{this, 0};
};
