/*
 * Enciphers texts with AES-128 in ECB mode under a key made from a source string. Encrypting takes
 * the source through DeriveKeyText, fills and enciphers the text in Blocks and encodes the result
 * as Base64; decrypting walks the same path back and drops the zero fill. The per-user pair
 * computes its source from the two id halves, and EncryptForUser also spells the Base64 text in
 * hexadecimal digits. No state is kept between calls, so both directions must be given the same
 * source.
 */
#include "security/Cipher.h"

#include "security/Base64.h"
#include "security/CChecksum.h"
#include "platform/Hex.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/evp.h>

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The length must be a multiple of 16: padding is switched off, so the final call fails on a
// partial block instead of filling it.
bool RunBlocks(bool encrypt, const unsigned char key[16], const unsigned char* in, unsigned char* out, size_t length)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return false;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, in, static_cast<int>(length)) != 1)
        return false;
    int finalBytes = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalBytes) != 1)
        return false;
    return static_cast<size_t>(written + finalBytes) == length;
}

// Runs AES-128 ECB over the text after filling its last block with zero bytes.
std::string Blocks(bool encrypt, const std::string& keyText, const std::string& input)
{
    if (input.empty())
        return std::string();
    std::string padded = input;
    // A text of 20 bytes gets 12 zero bytes and becomes 32, while one of 16 gets none. The
    // original length is not recorded.
    if (padded.size() % 16 != 0)
        padded.append(16 - padded.size() % 16, '\0');
    std::string output(padded.size(), '\0');
    unsigned char key[16];
    // The characters themselves are the key bytes. This copy relies on both callers passing the 16
    // characters that DeriveKeyText returns.
    memcpy(key, keyText.data(), 16);
    if (!RunBlocks(encrypt, key, reinterpret_cast<const unsigned char*>(padded.data()),
                   reinterpret_cast<unsigned char*>(&output[0]), padded.size()))
        return std::string();
    return output;
}


} // namespace

Cipher* Cipher::GetInstance()
{
    static Cipher* instance = new Cipher();
    return instance;
}

bool Cipher::EncryptBlock(const unsigned char key[16], const unsigned char in[16], unsigned char out[16])
{
    return RunBlocks(true, key, in, out, 16);
}

bool Cipher::DecryptBlock(const unsigned char key[16], const unsigned char in[16], unsigned char out[16])
{
    return RunBlocks(false, key, in, out, 16);
}

// Joins the register and its complement as upper-case hexadecimal digits: 0x12345678 gives
// "12345678EDCBA987". An empty source gives "FFFFFFFF00000000".
std::string Cipher::DeriveKeyText(const std::string& source) const
{
    uint32_t h = CChecksum::GetInstance()->CrcRegister32(source);
    char text[17];
    snprintf(text, sizeof(text), "%08X%08X", h, ~h);
    return std::string(text, 16);
}

// Base64 of the AES-128 blocks of the zero-filled plain text; empty for an empty text.
std::string Cipher::EncryptText(const std::string& plain, const std::string& source) const
{
    return base64::Encode(Blocks(true, DeriveKeyText(source), plain));
}

// Plain text of a Base64 cipher text. Each block is kept up to its first zero byte and every zero
// byte is dropped, so a wrong key gives arbitrary text rather than an error.
std::string Cipher::DecryptText(const std::string& text, const std::string& source) const
{
    std::string blocks = Blocks(false, DeriveKeyText(source), base64::Decode(text));
    std::string plain;
    plain.reserve(blocks.size());
    for (size_t offset = 0; offset < blocks.size(); offset += 16) {
        // Blocks returns nothing or whole blocks, so the index stays inside the text. The break
        // leaves this block only; the next one is still read.
        for (size_t i = offset; i < offset + 16; ++i) {
            if (blocks[i] == '\0')
                break;
            plain += blocks[i];
        }
    }
    return plain;
}

// Runs the 64-bit register over the complemented id halves, seeded with the plain ones, and
// returns it as decimal text. The shifts fix the byte order on any host: a low half of 1 becomes
// 0xFFFFFFFE and is stored as FE FF FF FF.
std::string Cipher::UserKeySource(uint32_t userIdLow, uint32_t userIdHigh)
{
    unsigned char bytes[8];
    uint32_t low = ~userIdLow;
    uint32_t high = ~userIdHigh;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(low >> (8 * i));
        bytes[4 + i] = static_cast<unsigned char>(high >> (8 * i));
    }
    uint64_t seed = (static_cast<uint64_t>(userIdHigh) << 32) | userIdLow;
    return std::to_string(CChecksum::GetInstance()->CrcRegister64(seed, bytes, sizeof(bytes)));
}

// False is returned only for malformed hexadecimal input, and plain is then left unchanged. A
// wrong user id still returns true, with arbitrary or empty text.
bool Cipher::DecryptForUser(const std::string& text, uint32_t userIdLow, uint32_t userIdHigh, bool hex,
                            std::string& plain, std::string& error) const
{
    std::string cipherText = text;
    if (hex) {
        if (text.size() % 2 != 0) {
            error = "enciphered text has an odd number of hexadecimal digits";
            return false;
        }
        cipherText.clear();
        cipherText.reserve(text.size() / 2);
        for (size_t i = 0; i < text.size(); i += 2) {
            int high = hex::DigitValue(text[i]);
            int low = hex::DigitValue(text[i + 1]);
            if (high < 0 || low < 0) {
                error = "enciphered text holds a character that is not a hexadecimal digit";
                return false;
            }
            // The digits "51" give 5 * 16 + 1 = 81, the letter Q of the Base64 text.
            cipherText += static_cast<char>(high * 16 + low);
        }
    }
    plain = DecryptText(cipherText, UserKeySource(userIdLow, userIdHigh));
    return true;
}

// DecryptForUser reads this result only with hex set to true. A plain text of 16 bytes gives 24
// Base64 characters and so 48 digits; an empty one gives an empty result.
std::string Cipher::EncryptForUser(const std::string& plain, uint32_t userIdLow, uint32_t userIdHigh) const
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string base = EncryptText(plain, UserKeySource(userIdLow, userIdHigh));
    std::string hexText;
    hexText.reserve(base.size() * 2);
    for (unsigned char c : base) {
        hexText += kDigits[c >> 4];
        hexText += kDigits[c & 15];
    }
    return hexText;
}
