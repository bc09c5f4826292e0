#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes a file below the folder (its folder must exist) and returns its path.
    std::string Write(const std::string& relative, const std::string& content) const;
    // Whole content of a file; empty when it cannot be read.
    static std::string Read(const std::string& path);

private:
    std::string m_path;
};
