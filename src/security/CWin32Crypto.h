#pragma once

#include <cstddef>
#include <cstdint>
#include <openssl/types.h>
#include <string>
#include <vector>

// Enciphers and deciphers protected files: RC2-CBC keyed from the MD5 hash of a pass phrase, with a
// 16-byte header that carries the CRC-64 register of the ciphertext and its complement.
class CWin32Crypto {
public:
    CWin32Crypto();
    virtual ~CWin32Crypto();
    CWin32Crypto(const CWin32Crypto&) = delete;
    CWin32Crypto& operator=(const CWin32Crypto&) = delete;

    // Derives the key from the pass phrase; false when the hash or the key cannot be made.
    virtual bool SetPassPhrase(const std::string& passPhrase);
    // Ciphertext (with the 16-byte header first when withHeader); false without a key or on failure.
    [[nodiscard]] bool EncipherBuffer(const void* bytes, size_t length, std::vector<unsigned char>& out,
                                      bool withHeader) const;
    // Plain bytes; false without a key, without a valid header (when withHeader) or when deciphering fails.
    [[nodiscard]] bool DecipherBuffer(const void* bytes, size_t length, std::vector<unsigned char>& out,
                                      bool withHeader) const;
    // True for a file longer than 16 bytes whose bytes 8..15 are the complement of bytes 0..7.
    bool IsEnciphered(const std::string& path) const;
    [[nodiscard]] bool EncipherFile(const std::string& source, const std::string& destination);
    // Writes the plain text owner-only (0600), whatever mode the destination had.
    [[nodiscard]] bool DecipherFile(const std::string& source, const std::string& destination);
    // The header checksum: CRC-64 register (ECMA-182 table, seed 0, no inversion) of the bytes.
    static uint64_t HeaderChecksum(const void* bytes, size_t length);

    static constexpr size_t kHeaderSize = 16;

    // One 8-byte RC2 block in ECB mode with the given key and effective key bits, set up exactly
    // as the file cipher sets up its key; false when the library fails.
    [[nodiscard]] static bool EncipherRc2Block(const unsigned char* key, size_t keyLength,
                                               unsigned effectiveBits, const unsigned char in[8],
                                               unsigned char out[8]);

private:
    enum class Direction { Encipher, Decipher };
    // Streams a whole file through the cipher into a replacement of the destination.
    bool TransformFile(const std::string& source, const std::string& destination, Direction direction) const;

    const EVP_CIPHER* m_cipher = nullptr; // RC2-CBC of the shared library context
    const EVP_MD* m_md5 = nullptr;
    unsigned char m_key[16] = {};
    bool m_hasKey = false;
};
