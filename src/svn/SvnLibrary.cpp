#include "svn/SvnLibrary.h"

#include <apr_general.h>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <mutex>
#include <svn_dirent_uri.h>
#include <svn_dso.h>
#include <svn_error_codes.h>
#include <svn_path.h>
#include <svn_pools.h>
#include <svn_ra.h>

namespace {

// Error numbers that say why a server turned us away; when one of them is inside the chain it is
// the number worth showing, whatever the outer links say ("Unable to connect ...").
const apr_status_t kTellingCauses[] = {SVN_ERR_RA_NOT_AUTHORIZED, SVN_ERR_AUTHN_FAILED,
                                       SVN_ERR_AUTHN_CREDS_UNAVAILABLE, SVN_ERR_RA_SERF_SSL_CERT_UNTRUSTED,
                                       SVN_ERR_RA_CANNOT_CREATE_SESSION};

int TellingCode(svn_error_t* error)
{
    for (apr_status_t cause : kTellingCauses) {
        if (svn_error_find_cause(error, cause) != nullptr)
            return static_cast<int>(cause);
    }
    return static_cast<int>(error->apr_err);
}

std::string ChainMessage(svn_error_t* error)
{
    std::string message;
    char buffer[512];
    for (const svn_error_t* link = error; link != nullptr; link = link->child) {
        const char* text = svn_err_best_message(link, buffer, sizeof buffer);
        if (text == nullptr || *text == '\0')
            continue;
        if (!message.empty())
            message += message.back() == ':' ? " " : ": ";
        message += text;
    }
    return message;
}

std::once_flag g_libraryOnce;
std::string g_libraryError;

} // namespace

namespace svnwrap {

CSvnError ErrorFromLibrary(svn_error_t* error)
{
    error = svn_error_purge_tracing(error);
    CSvnError described(TellingCode(error), ChainMessage(error));
    svn_error_clear(error);
    return described;
}

void Check(svn_error_t* error)
{
    if (error != SVN_NO_ERROR)
        throw ErrorFromLibrary(error);
}

// APR and the library's loaders are set up once and never torn down: the Subversion client
// object lives until the process ends.
bool InitializeLibrary(std::string& error)
{
    std::call_once(g_libraryOnce, [] {
        // The library converts file names from the locale's character set; in the "C" locale that
        // is ASCII and every name with another letter fails. File names here are UTF-8.
        const char* codeset = nl_langinfo(CODESET);
        if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0)
            std::setlocale(LC_CTYPE, "C.UTF-8");
        if (apr_initialize() != APR_SUCCESS) {
            g_libraryError = "The Subversion run-time (APR) could not be started";
            return;
        }
        svn_error_t* failure = svn_dso_initialize2();
        if (failure == SVN_NO_ERROR) {
            CSvnPool pool;
            failure = svn_ra_initialize(pool);
        }
        if (failure != SVN_NO_ERROR)
            g_libraryError = ErrorFromLibrary(failure).what();
    });
    error = g_libraryError;
    return g_libraryError.empty();
}

// As the command-line client does: an address typed with spaces or letters outside ASCII is
// escaped first, then made canonical.
const char* CanonicalUrl(const std::string& url, apr_pool_t* pool)
{
    const char* escaped = svn_path_uri_autoescape(svn_path_uri_from_iri(url.c_str(), pool), pool);
    return svn_uri_canonicalize(escaped, pool);
}

const char* CanonicalPath(const std::string& path, apr_pool_t* pool)
{
    const char* absolute = nullptr;
    Check(svn_dirent_get_absolute(&absolute, svn_dirent_canonicalize(path.c_str(), pool), pool));
    return absolute;
}

apr_array_header_t* TargetArray(const CSvnTargets& targets, apr_pool_t* pool)
{
    const std::vector<std::string>& items = targets.Items();
    apr_array_header_t* array = apr_array_make(pool, static_cast<int>(items.size()), sizeof(const char*));
    for (const std::string& target : items)
        APR_ARRAY_PUSH(array, const char*) = IsUrl(target) ? CanonicalUrl(target, pool) : CanonicalPath(target, pool);
    return array;
}

} // namespace svnwrap

CSvnPool::CSvnPool(apr_pool_t* parent) : m_pool(svn_pool_create(parent)) {}

CSvnPool::~CSvnPool()
{
    svn_pool_destroy(m_pool);
}

CLibraryRevision::CLibraryRevision(const CSvnRevision& revision)
{
    switch (revision.GetKind()) {
    case CSvnRevision::Kind::Unspecified:
        m_revision.kind = svn_opt_revision_unspecified;
        break;
    case CSvnRevision::Kind::Head:
        m_revision.kind = svn_opt_revision_head;
        break;
    case CSvnRevision::Kind::Number:
        m_revision.kind = svn_opt_revision_number;
        m_revision.value.number = revision.NumberValue();
        break;
    case CSvnRevision::Kind::Working:
        m_revision.kind = svn_opt_revision_working;
        break;
    }
}
