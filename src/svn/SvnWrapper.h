#pragma once

// What the program and the Subversion module (SvnClientModule.h) both speak: one error type,
// revisions and target lists, in plain C++. The library's own types stay inside the module
// (SvnLibrary.h); everything above it speaks std::string and catches CSvnError at the module's edge.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A Subversion error: the number of its most telling link and the messages of the whole chain.
class CSvnError : public std::runtime_error {
public:
    CSvnError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}

    int Code() const { return m_code; }

private:
    int m_code;
};

namespace svnwrap {

// True when the text names a repository (scheme "://"), not a local path.
inline bool IsUrl(const std::string& text)
{
    return text.find("://") != std::string::npos;
}

} // namespace svnwrap

// A revision as the library takes it: unspecified, the head, a number, or the working copy's base.
class CSvnRevision {
public:
    enum class Kind { Unspecified, Head, Number, Working };

    static CSvnRevision Unspecified() { return CSvnRevision(Kind::Unspecified, 0); }
    static CSvnRevision Head() { return CSvnRevision(Kind::Head, 0); }
    static CSvnRevision Number(long number) { return CSvnRevision(Kind::Number, number); }
    // The working copy's base, for status.
    static CSvnRevision Working() { return CSvnRevision(Kind::Working, 0); }

    Kind GetKind() const { return m_kind; }
    bool IsNumber() const { return m_kind == Kind::Number; }
    long NumberValue() const { return m_number; }

private:
    CSvnRevision(Kind kind, long number) : m_kind(kind), m_number(number) {}

    Kind m_kind;
    long m_number;
};

// A list of targets: URLs or local paths, made canonical each by its kind when handed to the library.
class CSvnTargets {
public:
    CSvnTargets() = default;
    explicit CSvnTargets(std::vector<std::string> targets) : m_targets(std::move(targets)) {}
    void Push(const std::string& target) { m_targets.push_back(target); }
    bool Empty() const { return m_targets.empty(); }
    const std::vector<std::string>& Items() const { return m_targets; }

private:
    std::vector<std::string> m_targets;
};
