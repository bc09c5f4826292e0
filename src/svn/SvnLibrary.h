#pragma once

// Inside the Subversion module: a thin layer over the client library's C interface — its
// start-up, memory pools, canonical paths, the library's forms of revisions and target lists, and
// its errors turned into CSvnError.

#include "svn/SvnWrapper.h"

#include <string>

#include <apr_pools.h>
#include <apr_tables.h>
#include <svn_error.h>
#include <svn_opt.h>

namespace svnwrap {

// Takes over the library's error (and clears it).
CSvnError ErrorFromLibrary(svn_error_t* error);

// Throws CSvnError for a library error; nothing for SVN_NO_ERROR.
void Check(svn_error_t* error);

// Starts APR and the library once per process; false (with the reason) when that failed.
[[nodiscard]] bool InitializeLibrary(std::string& error);

// Canonical forms: the library aborts the process on a path or URL that is not canonical (a
// trailing "/" is enough), so every text passes through these on its way in. Local paths are made
// absolute.
const char* CanonicalUrl(const std::string& url, apr_pool_t* pool);
const char* CanonicalPath(const std::string& path, apr_pool_t* pool);

// The targets as the library's array of canonical C texts, allocated in the pool.
apr_array_header_t* TargetArray(const CSvnTargets& targets, apr_pool_t* pool);

} // namespace svnwrap

// An APR memory pool, destroyed (with everything allocated in it) with the object.
class CSvnPool {
public:
    explicit CSvnPool(apr_pool_t* parent = nullptr);
    ~CSvnPool();
    CSvnPool(const CSvnPool&) = delete;
    CSvnPool& operator=(const CSvnPool&) = delete;

    apr_pool_t* Get() const { return m_pool; }
    operator apr_pool_t*() const { return m_pool; }

private:
    apr_pool_t* m_pool;
};

// A revision in the library's form, for as long as the object lives.
class CLibraryRevision {
public:
    explicit CLibraryRevision(const CSvnRevision& revision);
    const svn_opt_revision_t* Get() const { return &m_revision; }

private:
    svn_opt_revision_t m_revision{};
};
