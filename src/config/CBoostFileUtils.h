#pragma once

#include <cstdint>
#include <string>

// Existence tests, folder creation, file removal and sizes on the local disk.
class CBoostFileUtils {
public:
    // The process-wide instance, created on first use.
    static CBoostFileUtils* GetInstance();

    bool Exists(const std::string& path) const;
    bool IsDirectory(const std::string& path) const;
    bool CreateDirectory(const std::string& path) const;
    void CreateDirectoryChain(const std::string& base, const std::string& relative) const;
    bool deleteFile(const std::string& path) const;
    uint32_t FileSize(const std::string& path) const;
};
