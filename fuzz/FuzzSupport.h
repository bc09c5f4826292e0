#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <system_error>

// What the fuzz targets share: the input as text, a private temporary folder, property checks.
namespace fuzz {

inline std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Ends the run as a crash, so that libFuzzer keeps the input. The message goes to the sanitizer's
// report stream, which stays open when the target's own output is closed (-close_fd_mask).
[[noreturn]] inline void Fail(const char* what)
{
    __sanitizer_report_error_summary(what);
    std::abort();
}

// A folder of this process below $TMPDIR (or /tmp), created on first use and removed at exit.
inline const std::string& TempFolder()
{
    // Never destroyed: the exit handler that removes the folder still reads it.
    static const std::string* const folder = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern =
            new std::string(std::string(base && *base ? base : "/tmp") + "/orrindale-fuzz-XXXXXX");
        if (!mkdtemp(&(*pattern)[0]))
            Fail("cannot create a temporary folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(TempFolder(), ignored);
        });
        return pattern;
    }();
    return *folder;
}

// Replaces the file's content with the bytes.
inline void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        Fail("cannot write the input file");
}

} // namespace fuzz

#define FUZZ_STRINGIFY2(x) #x
#define FUZZ_STRINGIFY(x) FUZZ_STRINGIFY2(x)
// A property of the reader that must hold for every input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::fuzz::Fail("property violated: " #condition " (" __FILE__ ":" FUZZ_STRINGIFY(__LINE__) ")");   \
    } while (0)
