#pragma once

#include <cstdint>
#include <string>

// The text cipher of enciphered account fields and settings: AES-128 on independent 16-byte
// blocks, zero fill, Base64 transport form, keyed by a text derived from a key source.
class Cipher {
public:
    static Cipher* GetInstance();

    // 16 upper-case hexadecimal digits: the CRC-32 register of the source and its complement.
    std::string DeriveKeyText(const std::string& source) const;
    std::string EncryptText(const std::string& plain, const std::string& source) const;
    std::string DecryptText(const std::string& text, const std::string& source) const;

    // Deciphers an account field with the user's key; with hex set the text is hexadecimal first.
    // False with an error text when the hexadecimal form is malformed.
    [[nodiscard]] bool DecryptForUser(const std::string& text, uint32_t userIdLow, uint32_t userIdHigh, bool hex,
                                      std::string& plain, std::string& error) const;
    // The inverse of DecryptForUser with hex set: enciphers for the user and writes hexadecimal.
    std::string EncryptForUser(const std::string& plain, uint32_t userIdLow, uint32_t userIdHigh) const;

    // Decimal key source of a user: the CRC-64 register of the complemented user id.
    static std::string UserKeySource(uint32_t userIdLow, uint32_t userIdHigh);

    // One AES-128 block with a raw 16-byte key; false when the library fails.
    [[nodiscard]] static bool EncryptBlock(const unsigned char key[16], const unsigned char in[16], unsigned char out[16]);
    [[nodiscard]] static bool DecryptBlock(const unsigned char key[16], const unsigned char in[16], unsigned char out[16]);

private:
    Cipher() = default;
};
