/*
 * Keeps a folder in two forms, one stored enciphered and one in plain text, and moves changes
 * between them. Edits compares the two and returns relative paths, Seal and SealFile carry plain
 * files into the enciphered copy, and Open writes the enciphered copy out as plain text. Open
 * replaces plain files, so the edits have to be collected before it runs. Failures are gathered as
 * messages while the loops go on to the next file. DecipherDownload works without the pair, on a
 * single file or folder.
 */
#include "svn/ProtectedCopy.h"

#include "security/CSystemUtil.h"
#include "svn/LocalFolderScan.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>

namespace fs = boost::filesystem;

namespace {

// Every file below the folder (hidden folders left out), relative to it.
void Walk(const std::string& root, const std::string& relative, std::vector<std::string>& files)
{
    // The root is only put in front for listing; results stay relative, so the same path can be
    // appended to either copy. With relative "a/b" and a file "c.txt" the result is "a/b/c.txt".
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    std::vector<std::string> folders, names;
    ListFolder(folder, folders, names);
    for (const std::string& name : folders)
        if (!CSystemUtil::GetInstance()->IsHidden(folder + "/" + name))
            Walk(root, relative.empty() ? name : relative + "/" + name, files);
    for (const std::string& name : names)
        files.push_back(relative.empty() ? name : relative + "/" + name);
}

// The name a downloaded file keeps as stored, beside its plain text.
const char kStoredSuffix[] = ".enciphered";

bool EndsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a shorter
    // text. For "a.mine" and ".mine" the comparison starts at 6 - 5 = 1.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Creates the folders above a file, owner-only when asked.
bool MakeParents(const std::string& file, bool ownerOnly)
{
    const fs::path parent = fs::path(file).parent_path();
    boost::system::error_code error;
    if (fs::is_directory(parent, error))
        return true;
    // A false result alone can also mean that nothing had to be created, so only false together
    // with an error counts as a failure.
    if (!fs::create_directories(parent, error) && error)
        return false;
    if (ownerOnly)
        fs::permissions(parent, fs::owner_all, error);
    return true;
}

} // namespace

bool DecipherDownload(CWin32Crypto& cipher, const std::string& path, std::vector<std::string>& failures)
{
    boost::system::error_code error;
    std::vector<std::string> files;
    if (fs::is_regular_file(path, error)) {
        files.push_back(path);
    } else {
        std::vector<std::string> relatives;
        Walk(path, "", relatives);
        for (const std::string& relative : relatives)
            if (!EndsWith(relative, kStoredSuffix)) // left by an earlier download
                files.push_back(path + "/" + relative);
    }
    bool all = true;
    // The list is complete before the first rename, so the stored files created here are not
    // picked up by the walk.
    for (const std::string& file : files) {
        if (!cipher.IsEnciphered(file))
            continue;
        const std::string stored = file + kStoredSuffix;
        // The rename frees the name for the plain text: "a.txt" becomes "a.txt.enciphered" and is
        // then deciphered into "a.txt". If it fails, deciphering is not tried.
        fs::rename(file, stored, error);
        if (error || !cipher.DecipherFile(stored, file)) {
            failures.push_back("'" + file + "'");
            all = false;
        }
    }
    return all;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Stream buffer iterators take the raw bytes, white space included. An empty file gives an
    // empty vector and still succeeds.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The cipher is held by reference, so it must outlive this object.
CProtectedCopy::CProtectedCopy(CWin32Crypto& cipher, std::string enciphered, std::string plain)
    : m_cipher(cipher), m_enciphered(std::move(enciphered)), m_plain(std::move(plain))
{
}

bool CProtectedCopy::PlainText(const std::string& path, std::vector<unsigned char>& plain) const
{
    std::vector<unsigned char> stored;
    if (!ReadWholeFile(path, stored))
        return false;
    // A file in the clear is returned as it is, which lets callers compare contents whichever way
    // the file is stored.
    if (!m_cipher.IsEnciphered(path)) {
        plain = std::move(stored);
        return true;
    }
    return m_cipher.DecipherBuffer(stored.data(), stored.size(), plain, true);
}

std::set<std::string> CProtectedCopy::Edits(std::vector<std::string>& failures) const
{
    std::set<std::string> edits;
    boost::system::error_code error;
    if (!fs::is_directory(m_plain, error))
        return edits;
    std::vector<std::string> files;
    // Only the plain copy is walked, so a file that was deleted there is not reported as an edit.
    Walk(m_plain, "", files);
    for (const std::string& relative : files) {
        // A kept copy usually has no counterpart and would otherwise be taken for a new file.
        if (EndsWith(relative, kMineSuffix))
            continue;
        const std::string counterpart = m_enciphered + "/" + relative;
        std::vector<unsigned char> mine, stored;
        if (!ReadWholeFile(m_plain + "/" + relative, mine)) {
            failures.push_back("'" + m_plain + "/" + relative + "' could not be read");
            continue;
        }
        if (!fs::is_regular_file(counterpart, error)) {
            edits.insert(relative);
            continue;
        }
        // A file that can't be compared goes to the failures and not into the result, so callers
        // have to look at both.
        if (!PlainText(counterpart, stored)) {
            failures.push_back("'" + counterpart + "' could not be deciphered");
            continue;
        }
        if (stored != mine)
            edits.insert(relative);
    }
    return edits;
}

bool CProtectedCopy::Seal(const std::set<std::string>& edits, std::vector<std::string>& failures) const
{
    bool all = true;
    for (const std::string& relative : edits) {
        const std::string target = m_enciphered + "/" + relative;
        if (!MakeParents(target, false) || !m_cipher.EncipherFile(m_plain + "/" + relative, target)) {
            failures.push_back("'" + m_plain + "/" + relative + "' could not be enciphered into '" + target + "'");
            all = false;
        }
    }
    return all;
}

bool CProtectedCopy::SealFile(const std::string& relative, std::vector<std::string>& failures) const
{
    const std::string target = m_enciphered + "/" + relative;
    const std::string mine = m_plain + "/" + relative;
    boost::system::error_code error;
    if (fs::is_regular_file(mine, error)) {
        std::vector<unsigned char> edited, stored;
        if (!ReadWholeFile(mine, edited)) {
            failures.push_back("'" + mine + "' could not be read");
            return false;
        }
        // A counterpart that is missing, gives no plain text or differs from the edited bytes is
        // written anew through Seal.
        if (!fs::is_regular_file(target, error) || !PlainText(target, stored) || stored != edited)
            return Seal({relative}, failures);
    }
    // Reached when there is no plain copy or its content already matches. Equal content may still
    // lie in the clear, so the target is then enciphered onto itself.
    if (fs::is_regular_file(target, error) && !m_cipher.IsEnciphered(target) && !m_cipher.EncipherFile(target, target)) {
        failures.push_back("'" + target + "' could not be enciphered");
        return false;
    }
    return true;
}

bool CProtectedCopy::Open(const std::set<std::string>& edits, const KeepMine& keep,
                          std::vector<std::string>& failures) const
{
    boost::system::error_code error;
    fs::create_directories(m_plain, error);
    // Set on every run, since MakeParents leaves the mode of an existing folder alone.
    fs::permissions(m_plain, fs::owner_all, error);
    std::vector<std::string> files;
    // The walk covers the enciphered copy, so files that exist only in the plain copy are left
    // untouched.
    Walk(m_enciphered, "", files);
    bool all = true;
    for (const std::string& relative : files) {
        const std::string source = m_enciphered + "/" + relative;
        const std::string target = m_plain + "/" + relative;
        if (edits.count(relative) != 0 && fs::is_regular_file(target, error)) {
            // The question comes last in the chain, so it is asked only when the contents really
            // differ. An edit that was just sealed and not changed since deciphers to the same
            // bytes and raises no question.
            std::vector<unsigned char> incoming, mine;
            if (PlainText(source, incoming) && ReadWholeFile(target, mine) && incoming != mine && keep &&
                keep(relative)) {
                // An earlier kept copy of the same name is overwritten.
                fs::copy_file(target, target + kMineSuffix, fs::copy_option::overwrite_if_exists, error);
                if (error) {
                    failures.push_back("'" + target + "' could not be kept as '" + target + kMineSuffix +
                                       "': it was not replaced");
                    all = false;
                    // Skips the replacement below, so the user's text stays in place when it could
                    // not be kept.
                    continue;
                }
            }
        }
        if (!MakeParents(target, true) || !m_cipher.DecipherFile(source, target)) {
            failures.push_back("'" + source + "' could not be deciphered into '" + target + "'");
            all = false;
        }
    }
    return all;
}
