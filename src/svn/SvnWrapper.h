#pragma once

// A thin layer over the Subversion client library's C interface: the library's start-up, memory
// pools, revisions, target lists, canonical paths and one error type. Everything above it speaks
// std::string and catches CSvnError at the module's edge.

#include <stdexcept>
#include <string>
#include <vector>

#include <apr_pools.h>
#include <apr_tables.h>
#include <svn_error.h>
#include <svn_opt.h>

// A Subversion error: the number of its most telling link and the messages of the whole chain.
class CSvnError : public std::runtime_error {
public:
    CSvnError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    // Takes over the library's error (and clears it).
    static CSvnError FromLibrary(svn_error_t* error);

    int Code() const { return m_code; }

private:
    int m_code;
};

namespace svnwrap {

// Throws CSvnError for a library error; nothing for SVN_NO_ERROR.
void Check(svn_error_t* error);

// Starts APR and the library once per process; false (with the reason) when that failed.
[[nodiscard]] bool InitializeLibrary(std::string& error);

// Canonical forms: the library aborts the process on a path or URL that is not canonical (a
// trailing "/" is enough), so every text passes through these on its way in. Local paths are made
// absolute.
const char* CanonicalUrl(const std::string& url, apr_pool_t* pool);
const char* CanonicalPath(const std::string& path, apr_pool_t* pool);
// True when the text names a repository (scheme "://"), not a local path.
bool IsUrl(const std::string& text);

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

// A revision as the library takes it: unspecified, the head, or a number.
class CSvnRevision {
public:
    static CSvnRevision Unspecified();
    static CSvnRevision Head();
    static CSvnRevision Number(long number);
    // The working copy's base, for status.
    static CSvnRevision Working();

    const svn_opt_revision_t* Get() const { return &m_revision; }
    bool IsNumber() const { return m_revision.kind == svn_opt_revision_number; }
    long NumberValue() const { return m_revision.value.number; }

private:
    svn_opt_revision_t m_revision{};
};

// A list of targets (URLs or local paths) as the library's array of canonical C texts.
class CSvnTargets {
public:
    CSvnTargets() = default;
    explicit CSvnTargets(std::vector<std::string> targets) : m_targets(std::move(targets)) {}
    void Push(const std::string& target) { m_targets.push_back(target); }
    bool Empty() const { return m_targets.empty(); }
    // The array, allocated in the pool; URLs and paths are canonicalised each by its kind.
    apr_array_header_t* Array(apr_pool_t* pool) const;

private:
    std::vector<std::string> m_targets;
};
