#pragma once

#include <cstdint>
#include <string>

// Fetches a plain file from the server's file location into a local file. The HTTP client
// implements it; the language list loader depends only on this interface.
class IDataFileDownloader {
public:
    virtual ~IDataFileDownloader() = default;

    // Fetches remotePath below the file location (or below serverFolder when it is not empty, which
    // then becomes the file location for later downloads) into localPath. True when the file was
    // received and written; otherwise false with the reason in error (empty after a transfer error).
    [[nodiscard]] virtual bool DownloadDataFile(int32_t timeLimit, bool ssl, const std::string& serverFolder,
                                                const std::string& remotePath, const std::string& localPath,
                                                std::string& error) = 0;
};
