/*
 * Runs Subversion operations through the C library for one user name and password. The constructor
 * builds a client context with its credential providers and log message callback, and the
 * operations then share that context. An operation takes a pool of its own, turns paths and
 * addresses into canonical form, calls the library and hands the resulting error to Check. Results
 * come back through the callbacks in the unnamed namespace, which write into a local variable of
 * the calling method. Operations that touch a working copy also swap in a fresh working copy
 * context for their duration, while AddFiles commits straight to the repository without any
 * working copy.
 */
#include "svn/CSvnClient.h"

#include <apr_md5.h>
#include <apr_strings.h>
#include <set>
#include <svn_auth.h>
#include <svn_checksum.h>
#include <svn_client.h>
#include <svn_config.h>
#include <svn_delta.h>
#include <svn_dirent_uri.h>
#include <svn_hash.h>
#include <svn_io.h>
#include <svn_props.h>
#include <svn_ra.h>
#include <svn_time.h>
#include <svn_wc.h>

using svnwrap::CanonicalPath;
using svnwrap::CanonicalUrl;
using svnwrap::Check;
using svnwrap::TargetArray;

// Declines every login request. The name set here has no effect on AskLogin, which copies the
// values into credentials only when the return value is true.
bool SVNUtil_listener::contextGetLogin(const std::string&, std::string& username, std::string& password,
                                       bool& maySave)
{
    username = "root";
    password.clear();
    maySave = false;
    return false;
}

// Refusing leaves the credentials null in AskServerTrust, so this prompt never accepts a
// certificate the library could not verify itself.
bool SVNUtil_listener::contextSslServerTrustPrompt(const std::string&, uint32_t)
{
    return false;
}

bool SVNUtil_listener::contextSslClientCertPrompt(std::string& certFile)
{
    certFile.clear();
    return false;
}

bool SVNUtil_listener::contextSslClientCertPwPrompt(std::string& password)
{
    password.clear();
    return false;
}

namespace {

// The simple prompt is asked only after the given password was refused; the listener declines, so
// the operation fails at once instead of waiting for someone to type.
constexpr int kUnlimitedRetries = 1000000;

// Bridges the library's login prompt to the listener. Null credentials together with SVN_NO_ERROR
// mean "nothing to offer", which the library turns into an authorization failure.
svn_error_t* AskLogin(svn_auth_cred_simple_t** credentials, void* baton, const char* realm, const char* username,
                      svn_boolean_t maySave, apr_pool_t* pool)
{
    std::string name = username != nullptr ? username : "";
    std::string password;
    bool save = maySave != 0;
    *credentials = nullptr;
    if (static_cast<SVNUtil_listener*>(baton)->contextGetLogin(realm != nullptr ? realm : "", name, password, save)) {
        // The library reads the credentials after this function has returned, so the structure and
        // both strings must live in its pool and not in the local strings.
        auto* given = static_cast<svn_auth_cred_simple_t*>(apr_pcalloc(pool, sizeof(svn_auth_cred_simple_t)));
        given->username = apr_pstrdup(pool, name.c_str());
        given->password = apr_pstrdup(pool, password.c_str());
        // The listener's answer in save is not passed on: a password obtained here is never marked
        // for storing.
        given->may_save = FALSE;
        *credentials = given;
    }
    return SVN_NO_ERROR;
}

svn_error_t* AskServerTrust(svn_auth_cred_ssl_server_trust_t** credentials, void* baton, const char* realm,
                            apr_uint32_t failures, const svn_auth_ssl_server_cert_info_t*, svn_boolean_t,
                            apr_pool_t* pool)
{
    *credentials = nullptr;
    if (static_cast<SVNUtil_listener*>(baton)->contextSslServerTrustPrompt(realm != nullptr ? realm : "", failures)) {
        auto* trust = static_cast<svn_auth_cred_ssl_server_trust_t*>(
            apr_pcalloc(pool, sizeof(svn_auth_cred_ssl_server_trust_t)));
        // Accepts exactly the failures that were reported, since the library goes on only when
        // every failure bit is covered.
        trust->accepted_failures = failures;
        *credentials = trust;
    }
    return SVN_NO_ERROR;
}

svn_error_t* AskClientCertPassword(svn_auth_cred_ssl_client_cert_pw_t** credentials, void* baton, const char*,
                                   svn_boolean_t, apr_pool_t* pool)
{
    std::string password;
    *credentials = nullptr;
    if (static_cast<SVNUtil_listener*>(baton)->contextSslClientCertPwPrompt(password)) {
        auto* given = static_cast<svn_auth_cred_ssl_client_cert_pw_t*>(
            apr_pcalloc(pool, sizeof(svn_auth_cred_ssl_client_cert_pw_t)));
        given->password = apr_pstrdup(pool, password.c_str());
        *credentials = given;
    }
    return SVN_NO_ERROR;
}

// Called by the library when a commit, import or remote mkdir needs its log message. The text is
// copied into the pool. An empty message still commits, because only a null message would make the
// library cancel, and c_str() is never null.
svn_error_t* GiveLogMessage(const char** message, const char** tmpFile, const apr_array_header_t*, void* baton,
                            apr_pool_t* pool)
{
    *message = apr_pstrdup(pool, static_cast<const CSvnClient*>(baton)->LogMessage().c_str());
    *tmpFile = nullptr;
    return SVN_NO_ERROR;
}

// Runs only after the repository has accepted a commit. The callers start their variable at -1, so
// -1 remains when nothing was committed. The baton must point to a long.
svn_error_t* RecordRevision(const svn_commit_info_t* info, void* baton, apr_pool_t*)
{
    *static_cast<long*>(baton) = info->revision;
    return SVN_NO_ERROR;
}

svn_error_t* RecordLogEntry(void* baton, svn_log_entry_t* entry, apr_pool_t* pool)
{
    // The library sends an entry with an invalid revision number to close a group of merged
    // revisions; it carries no data of its own.
    if (!SVN_IS_VALID_REVNUM(entry->revision))
        return SVN_NO_ERROR;
    SvnLogRecord record;
    record.revision = entry->revision;
    if (entry->revprops != nullptr) {
        const svn_string_t* author = static_cast<const svn_string_t*>(
            svn_hash_gets(entry->revprops, SVN_PROP_REVISION_AUTHOR));
        const svn_string_t* message = static_cast<const svn_string_t*>(
            svn_hash_gets(entry->revprops, SVN_PROP_REVISION_LOG));
        const svn_string_t* date = static_cast<const svn_string_t*>(
            svn_hash_gets(entry->revprops, SVN_PROP_REVISION_DATE));
        // Each property can be absent, for example the author of an anonymous commit or one the
        // server hides; the field then keeps its default.
        if (author != nullptr)
            record.author.assign(author->data, author->len);
        if (message != nullptr)
            record.message.assign(message->data, message->len);
        if (date != nullptr) {
            apr_time_t when = 0;
            // Turns the stored text into microseconds since 1970, UTC:
            // "1970-01-01T00:00:01.000000Z" gives 1000000. A malformed date returns an error,
            // which ends the whole log call.
            SVN_ERR(svn_time_from_cstring(&when, date->data, pool));
            record.dateMicroseconds = when;
        }
    }
    static_cast<std::vector<SvnLogRecord>*>(baton)->push_back(std::move(record));
    return SVN_NO_ERROR;
}

// Reduces the library's status to the four local states, keyed by the path as the library reports
// it. Missing, obstructed or incomplete items, among others, stay Other. Ignored items count as
// unversioned, and a conflict counts as a change.
svn_error_t* RecordStatus(void* baton, const char* path, const svn_client_status_t* status, apr_pool_t*)
{
    SvnLocalState state = SvnLocalState::Other;
    switch (status->node_status) {
    case svn_wc_status_unversioned:
    case svn_wc_status_ignored:
        state = SvnLocalState::Unversioned;
        break;
    case svn_wc_status_normal:
        state = SvnLocalState::Normal;
        break;
    case svn_wc_status_added:
    case svn_wc_status_modified:
    case svn_wc_status_replaced:
    case svn_wc_status_deleted:
    case svn_wc_status_conflicted:
        state = SvnLocalState::Changed;
        break;
    default:
        break;
    }
    (*static_cast<std::map<std::string, SvnLocalState>*>(baton))[path] = state;
    return SVN_NO_ERROR;
}

// A working copy context of one operation's own. The client's shared context keeps each working
// copy's database open, and would go on seeing a working copy whose folder was deleted in between
// (a check-out into its place then fails with "doesn't match existing revision").
class CFreshWorkingCopies {
public:
    // Remembers the shared context before the next call overwrites the pointer. The pool must
    // outlive this object, since the new context is allocated in it.
    CFreshWorkingCopies(svn_client_ctx_t* context, apr_pool_t* pool) : m_context(context), m_shared(context->wc_ctx)
    {
        Check(svn_wc_context_create(&m_context->wc_ctx, nullptr, pool, pool));
    }
    ~CFreshWorkingCopies()
    {
        // Destroying the context closes its databases. An error is cleared and not raised, because
        // a destructor must not throw and an uncleared error would leak.
        svn_error_clear(svn_wc_context_destroy(m_context->wc_ctx));
        m_context->wc_ctx = m_shared;
    }
    // A copy would destroy the same context twice.
    CFreshWorkingCopies(const CFreshWorkingCopies&) = delete;
    CFreshWorkingCopies& operator=(const CFreshWorkingCopies&) = delete;

private:
    svn_client_ctx_t* m_context;
    svn_wc_context_t* m_shared;
};

// What the editor drive of AddFiles needs: the folders to create and the local file of each path.
struct AddFilesDrive {
    std::set<std::string> folders;
    std::map<std::string, std::string> files;
};

// Called by the path driver for each path of AddFiles, parents first. A folder hands its baton
// back through dirBaton so that the driver can add children below it and close it later; a file is
// sent and closed here, and its dirBaton stays null.
svn_error_t* DriveAddedPath(void** dirBaton, const svn_delta_editor_t* editor, void*, void* parentBaton,
                            void* baton, const char* relpath, apr_pool_t* pool)
{
    const auto* drive = static_cast<const AddFilesDrive*>(baton);
    *dirBaton = nullptr;
    if (drive->folders.count(relpath) != 0)
        return editor->add_directory(relpath, parentBaton, nullptr, SVN_INVALID_REVNUM, pool, dirBaton);

    // Each path given to the driver is in folders or in files, so at() finds an entry here. The
    // keys must therefore be the same canonical strings that were put into the path array.
    const char* local = drive->files.at(relpath).c_str();
    void* fileBaton = nullptr;
    SVN_ERR(editor->add_file(relpath, parentBaton, nullptr, SVN_INVALID_REVNUM, pool, &fileBaton));
    // Binary files are marked as an import marks them, so that no tool treats them as text.
    const char* mimeType = nullptr;
    SVN_ERR(svn_io_detect_mimetype2(&mimeType, local, nullptr, pool));
    if (mimeType != nullptr)
        SVN_ERR(editor->change_file_prop(fileBaton, SVN_PROP_MIME_TYPE, svn_string_create(mimeType, pool), pool));

    svn_txdelta_window_handler_t handler = nullptr;
    void* handlerBaton = nullptr;
    // The null base checksum fits a new file: its content is sent as a delta against nothing.
    SVN_ERR(editor->apply_textdelta(fileBaton, nullptr, pool, &handler, &handlerBaton));
    svn_stream_t* content = nullptr;
    SVN_ERR(svn_stream_open_readonly(&content, local, pool, pool));
    unsigned char digest[APR_MD5_DIGESTSIZE];
    // Sends the whole file and fills digest with the MD5 of what was read. It does not close the
    // stream, hence the next call.
    SVN_ERR(svn_txdelta_send_stream(content, handler, handlerBaton, digest, pool));
    SVN_ERR(svn_stream_close(content));
    svn_checksum_t checksum{digest, svn_checksum_md5};
    // The checksum lets the receiving side compare what arrived with what was read here, so a
    // transfer damaged on the way fails instead of being committed.
    return editor->close_file(fileBaton, svn_checksum_to_cstring(&checksum, pool), pool);
}

} // namespace

CSvnClient::CSvnClient(const std::string& username, const std::string& password)
    : m_listener(std::make_unique<SVNUtil_listener>())
{
    apr_hash_t* configuration = nullptr;
    // Creates the user's default configuration area if it is absent, before the next call reads
    // it.
    Check(svn_config_ensure(nullptr, m_pool));
    Check(svn_config_get_config(&configuration, nullptr, m_pool));
    Check(svn_client_create_context2(&m_context, configuration, m_pool));

    // For one kind of credential the library asks the providers in the order of this array. The
    // simple provider, which offers the default name and password set below, must therefore
    // precede the login prompt.
    apr_array_header_t* providers = apr_array_make(m_pool, 8, sizeof(svn_auth_provider_object_t*));
    auto push = [providers](svn_auth_provider_object_t* provider) {
        APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) = provider;
    };
    svn_auth_provider_object_t* provider = nullptr;
    svn_auth_get_simple_provider2(&provider, nullptr, nullptr, m_pool);
    push(provider);
    svn_auth_get_username_provider(&provider, m_pool);
    push(provider);
    svn_auth_get_simple_prompt_provider(&provider, AskLogin, m_listener.get(), kUnlimitedRetries, m_pool);
    push(provider);
    svn_auth_get_ssl_server_trust_file_provider(&provider, m_pool);
    push(provider);
    svn_auth_get_ssl_client_cert_file_provider(&provider, m_pool);
    push(provider);
    svn_auth_get_ssl_client_cert_pw_file_provider2(&provider, nullptr, nullptr, m_pool);
    push(provider);
    svn_auth_get_ssl_server_trust_prompt_provider(&provider, AskServerTrust, m_listener.get(), m_pool);
    push(provider);
    svn_auth_get_ssl_client_cert_pw_prompt_provider(&provider, AskClientCertPassword, m_listener.get(), 3, m_pool);
    push(provider);

    svn_auth_baton_t* auth = nullptr;
    svn_auth_open(&auth, providers, m_pool);
    // The account's password comes from its configuration on every run: nothing is written to the
    // configuration area's credential cache, where it would lie in the clear.
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_NO_AUTH_CACHE, "");
    if (!username.empty())
        svn_auth_set_parameter(auth, SVN_AUTH_PARAM_DEFAULT_USERNAME, apr_pstrdup(m_pool, username.c_str()));
    if (!password.empty())
        svn_auth_set_parameter(auth, SVN_AUTH_PARAM_DEFAULT_PASSWORD, apr_pstrdup(m_pool, password.c_str()));
    m_context->auth_baton = auth;
    m_context->log_msg_func3 = GiveLogMessage;
    // The context keeps this object's address, and the prompt providers keep the listener's, so
    // neither may move or go away while the context is in use.
    m_context->log_msg_baton3 = this;
}

CSvnClient::~CSvnClient() = default;

long CSvnClient::Commit(const CSvnTargets& targets, int depth)
{
    CSvnPool pool(m_pool.Get());
    // Declared after the pool so that it is destroyed first: its context lives in that pool. The
    // other working copy operations depend on the same order.
    CFreshWorkingCopies workingCopies(m_context, pool);
    long revision = -1;
    // Locks and changelist assignments are released by the commit. The result stays -1 when the
    // targets hold no changes.
    Check(svn_client_commit6(TargetArray(targets, pool), static_cast<svn_depth_t>(depth), FALSE, FALSE, TRUE, FALSE,
                             FALSE, nullptr, nullptr, RecordRevision, &revision, m_context, pool));
    return revision;
}

long CSvnClient::Checkout(const std::string& url, const std::string& path, const CSvnRevision& revision, int depth)
{
    CSvnPool pool(m_pool.Get());
    CFreshWorkingCopies workingCopies(m_context, pool);
    svn_revnum_t result = SVN_INVALID_REVNUM;
    const CLibraryRevision peg(CSvnRevision::Unspecified());
    const CLibraryRevision wanted(revision);
    // Externals are fetched too, and unversioned files already in the way are tolerated instead of
    // stopping the check-out; they stay and show as modified if they differ.
    Check(svn_client_checkout3(&result, CanonicalUrl(url, pool), CanonicalPath(path, pool), peg.Get(), wanted.Get(),
                               static_cast<svn_depth_t>(depth), FALSE, TRUE, m_context, pool));
    return result;
}

void CSvnClient::Mkdir(const std::string& url)
{
    CSvnPool pool(m_pool.Get());
    long revision = -1;
    // Parents are not created, so the parent folder must already exist. The log message is
    // whatever the client holds at this moment.
    Check(svn_client_mkdir4(TargetArray(CSvnTargets({url}), pool), FALSE, nullptr, RecordRevision, &revision, m_context,
                            pool));
}

long CSvnClient::Import(const std::string& path, const std::string& url, const std::string& message)
{
    CSvnPool pool(m_pool.Get());
    // Must precede the import, because GiveLogMessage reads the message from this object while the
    // import runs.
    SetLogMessage(message);
    long revision = -1;
    // Files matching ignore patterns are imported as well, and the automatic properties of the
    // configuration apply.
    Check(svn_client_import5(CanonicalPath(path, pool), CanonicalUrl(url, pool), svn_depth_infinity, TRUE, FALSE,
                             FALSE, nullptr, nullptr, nullptr, RecordRevision, &revision, m_context, pool));
    return revision;
}

long CSvnClient::Export(const std::string& url, const std::string& path, const CSvnRevision& revision, int depth)
{
    CSvnPool pool(m_pool.Get());
    svn_revnum_t result = SVN_INVALID_REVNUM;
    const CLibraryRevision peg(CSvnRevision::Unspecified());
    const CLibraryRevision wanted(revision);
    // Overwrites existing files at the destination. Externals are included and keywords are
    // expanded.
    Check(svn_client_export5(&result, CanonicalUrl(url, pool), CanonicalPath(path, pool), peg.Get(), wanted.Get(),
                             TRUE, FALSE, FALSE, static_cast<svn_depth_t>(depth), nullptr, m_context, pool));
    return result;
}

std::vector<SvnLogRecord> CSvnClient::Log(const std::string& url, int limit)
{
    CSvnPool pool(m_pool.Get());
    auto* range = static_cast<svn_opt_revision_range_t*>(apr_pcalloc(pool, sizeof(svn_opt_revision_range_t)));
    // Running from the head down to revision 0 yields the newest record first. The structure is
    // copied because the temporary it comes from ends with this statement.
    range->start = *CLibraryRevision(CSvnRevision::Head()).Get();
    range->end = *CLibraryRevision(CSvnRevision::Number(0)).Get();
    apr_array_header_t* ranges = apr_array_make(pool, 1, sizeof(svn_opt_revision_range_t*));
    APR_ARRAY_PUSH(ranges, svn_opt_revision_range_t*) = range;
    std::vector<SvnLogRecord> records;
    const CLibraryRevision peg(CSvnRevision::Unspecified());
    // A limit of 0 means no limit. History is followed across copies and renames, and the null
    // property list requests all revision properties, which RecordLogEntry needs.
    Check(svn_client_log5(TargetArray(CSvnTargets({url}), pool), peg.Get(), ranges, limit, TRUE, FALSE, FALSE, nullptr,
                          RecordLogEntry, &records, m_context, pool));
    return records;
}

std::map<std::string, SvnLocalState> CSvnClient::Status(const std::string& path)
{
    CSvnPool pool(m_pool.Get());
    CFreshWorkingCopies workingCopies(m_context, pool);
    std::map<std::string, SvnLocalState> states;
    svn_revnum_t revision = SVN_INVALID_REVNUM;
    const CLibraryRevision working(CSvnRevision::Working());
    // Asks for unchanged and ignored items too, so that normal files also get an entry. The server
    // is not contacted, and externals are left out.
    Check(svn_client_status6(&revision, m_context, CanonicalPath(path, pool), working.Get(), svn_depth_infinity, TRUE,
                             FALSE, TRUE, TRUE, TRUE, FALSE, nullptr, RecordStatus, &states, pool));
    return states;
}

// Adds new files in a single commit, so either all of them arrive or none. Each pair holds the
// path relative to baseUrl and the local file. The message goes directly into the revision
// properties, so the client's stored log message is neither used nor changed.
long CSvnClient::AddFiles(const std::string& baseUrl, const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& message)
{
    CSvnPool pool(m_pool.Get());
    svn_ra_session_t* session = nullptr;
    Check(svn_client_open_ra_session2(&session, CanonicalUrl(baseUrl, pool), nullptr, m_context, pool, pool));

    // Which folders on the way to the new files are missing on the server: one question per
    // folder, none below a folder that is already missing.
    AddFilesDrive drive;
    std::map<std::string, bool> present;
    apr_array_header_t* paths = apr_array_make(pool, static_cast<int>(files.size()), sizeof(const char*));
    for (const auto& [relative, local] : files) {
        const char* relpath = svn_relpath_canonicalize(relative.c_str(), pool);
        drive.files[relpath] = CanonicalPath(local, pool);
        APR_ARRAY_PUSH(paths, const char*) = relpath;
        std::vector<const char*> folders;
        // Climbs from the file to the base: "a/b/c.txt" gives "a/b", then "a". A file directly in
        // the base gives no folder at all.
        for (const char* folder = svn_relpath_dirname(relpath, pool); *folder != '\0';
             folder = svn_relpath_dirname(folder, pool))
            folders.push_back(folder);
        bool missing = false;
        // Goes from the top down, so that a missing parent settles its children without a
        // question. If "a" is missing, "a/b" is recorded as missing too; the next file below "a/b"
        // finds both answers in present.
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            auto known = present.find(*folder);
            if (known == present.end()) {
                svn_node_kind_t kind = svn_node_none;
                if (!missing)
                    Check(svn_ra_check_path(session, *folder, SVN_INVALID_REVNUM, &kind, pool));
                known = present.emplace(*folder, kind != svn_node_none).first;
            }
            missing = !known->second;
            // The insertion succeeds only once per folder, so a folder shared by several files
            // enters the path array a single time.
            if (missing && drive.folders.insert(*folder).second)
                APR_ARRAY_PUSH(paths, const char*) = *folder;
        }
    }

    apr_hash_t* revisionProperties = apr_hash_make(pool);
    svn_hash_sets(revisionProperties, SVN_PROP_REVISION_LOG, svn_string_create(message.c_str(), pool));
    const svn_delta_editor_t* editor = nullptr;
    void* editBaton = nullptr;
    long revision = -1;
    Check(svn_ra_get_commit_editor3(session, &editor, &editBaton, revisionProperties, RecordRevision, &revision,
                                    nullptr, FALSE, pool));
    // TRUE makes the driver sort the paths, which puts each new folder before its contents
    // whatever order they were collected in. Existing folders on the way are opened by the driver
    // itself.
    svn_error_t* failure = svn_delta_path_driver3(editor, editBaton, paths, TRUE, DriveAddedPath, &drive, pool);
    if (failure != SVN_NO_ERROR) {
        // Gives up the unfinished transaction on the server. The error of the abort is dropped so
        // that the original failure is the one reported.
        svn_error_clear(editor->abort_edit(editBaton, pool));
        Check(failure);
    }
    // The commit happens here, and RecordRevision fills revision during this call.
    Check(editor->close_edit(editBaton, pool));
    return revision;
}

long CSvnClient::Update(const std::string& path)
{
    CSvnPool pool(m_pool.Get());
    CFreshWorkingCopies workingCopies(m_context, pool);
    apr_array_header_t* revisions = nullptr;
    const CLibraryRevision head(CSvnRevision::Head());
    // Externals are skipped. Unversioned files in the way are kept, and where an incoming file has
    // the same path as a local addition, the local one is treated as a modification of it.
    Check(svn_client_update4(&revisions, TargetArray(CSvnTargets({path}), pool), head.Get(), svn_depth_infinity, FALSE,
                             TRUE, TRUE, TRUE, FALSE, m_context, pool));
    // One target was given, so the first element is its revision.
    return revisions != nullptr && revisions->nelts > 0 ? APR_ARRAY_IDX(revisions, 0, svn_revnum_t) : -1;
}

void CSvnClient::Cleanup(const std::string& path)
{
    CSvnPool pool(m_pool.Get());
    CFreshWorkingCopies workingCopies(m_context, pool);
    // Breaks the working copy locks left by an interrupted operation and finishes its pending
    // work. No other process may be using the working copy meanwhile, since its locks would be
    // broken too.
    Check(svn_client_cleanup2(CanonicalPath(path, pool), TRUE, FALSE, FALSE, FALSE, FALSE, m_context, pool));
}
