#pragma once

#include "security/CWin32Crypto.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// The two local copies of a protected folder: the working copy, whose files are stored enciphered
// ("<folder>"), and the plain copy beside it ("<folder>_Working") where the user reads and edits.
// Paths below either copy are given relative to it, with "/" between names. The cipher must have
// the folder's pass phrase set.
class CProtectedCopy {
public:
    CProtectedCopy(CWin32Crypto& cipher, std::string enciphered, std::string plain);

    // The plain copy's files that differ from the plain text of their enciphered counterparts, or
    // have none: the user's edits and new files (hidden folders and "*.mine" files left out).
    std::set<std::string> Edits(std::vector<std::string>& failures) const;
    // Enciphers each of the files over its counterpart, or as a new one in its place (with the
    // folders it needs). False when one failed (each failure is listed).
    bool Seal(const std::set<std::string>& edits, std::vector<std::string>& failures) const;
    // Enciphers the one file into the working copy when its plain copy was edited; a file that lies
    // in the clear in the working copy is enciphered in place. False with the failure.
    bool SealFile(const std::string& relative, std::vector<std::string>& failures) const;

    // Answers whether to keep the user's copy of a file (as "<name>.mine") before it is replaced.
    using KeepMine = std::function<bool(const std::string& relative)>;
    // Writes the plain text of every file of the working copy into the plain copy (folders 0700,
    // files 0600). A file among the edits whose plain copy differs from what would be written is
    // first put to keep. False when one failed (each failure is listed).
    bool Open(const std::set<std::string>& edits, const KeepMine& keep, std::vector<std::string>& failures) const;

    // The suffix of a kept copy of the user's.
    static constexpr const char* kMineSuffix = ".mine";

private:
    // The plain text of an enciphered file, or the bytes of a file in the clear; false when it
    // cannot be read or deciphered.
    bool PlainText(const std::string& path, std::vector<unsigned char>& plain) const;

    CWin32Crypto& m_cipher;
    std::string m_enciphered;
    std::string m_plain;
};

// Deciphers every enciphered file of a download (a file, or a folder and all below it): the stored
// file becomes "<name>.enciphered" and the plain text, owner-only, takes its name. False when one
// failed (each failure is listed).
bool DecipherDownload(CWin32Crypto& cipher, const std::string& path, std::vector<std::string>& failures);

// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes);
