/*
 * Pins the text cipher, its key derivation, the CRC registers, Base64 and the password hashes to
 * fixed values, so that data stored earlier stays readable. The pieces build on each other: the
 * CRC register of a text becomes its code text, the code text and its complement become the key
 * text, and enciphered texts leave as Base64, or as hexadecimal digits for user fields. Published
 * vectors anchor AES and PBKDF2; round trips and malformed input cover the rest.
 */
#include "security/Base64.h"
#include "security/CChecksum.h"
#include "security/CSystemUtil.h"
#include "security/Cipher.h"
#include "security/PasswordHash.h"

#include "platform/Hex.h"

#include <gtest/gtest.h>

namespace {

std::string Hex(const unsigned char* bytes, size_t length)
{
    return hex::LowerText(bytes, length);
}

} // namespace

// FIPS-197, Appendix C.1 (AES-128).
TEST(Cipher, AesBlockReproducesFips197C1)
{
    unsigned char key[16], plain[16], encrypted[16], decrypted[16];
    // Key bytes run 00 to 0f and plain bytes 00, 11, 22 up to ff; the largest, 15 * 0x11 = 255,
    // still fits a byte.
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<unsigned char>(i);
        plain[i] = static_cast<unsigned char>(i * 0x11);
    }
    ASSERT_TRUE(Cipher::EncryptBlock(key, plain, encrypted));
    EXPECT_EQ(Hex(encrypted, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_TRUE(Cipher::DecryptBlock(key, encrypted, decrypted));
    EXPECT_EQ(Hex(decrypted, 16), "00112233445566778899aabbccddeeff");
}

TEST(Checksum, KnownRegisters)
{
    CChecksum* crc = CChecksum::GetInstance();
    // The register comes back without the final inversion of the usual CRC-32: ~352441C2 is
    // CADBBE3D, the same digits MakeCodeText gives below.
    EXPECT_EQ(crc->CrcRegister32("abc"), ~0x352441C2u); // ordinary CRC-32 of "abc" is 352441C2
    EXPECT_EQ(crc->CrcRegister64(0, "abc", 3), 0x6C065769A1B6A38Full);
    // With no bytes to take in, the seed comes back unchanged.
    EXPECT_EQ(crc->CrcRegister64(0x1234, "", 0), 0x1234u);
    EXPECT_EQ(CSystemUtil::GetInstance()->MakeCodeText("abc"), "CADBBE3D");
}

TEST(Checksum, MakeCodeTextKeepsLeadingZerosAndLimit)
{
    CSystemUtil* util = CSystemUtil::GetInstance();
    // Two thousand different texts make it near certain that some registers start with a zero
    // digit; a code printed without padding would then be shorter than 8.
    for (int i = 0; i < 2000; ++i) {
        std::string code = util->MakeCodeText("text" + std::to_string(i));
        ASSERT_EQ(code.size(), 8u) << i;
        ASSERT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    // Only the first 254 characters count.
    EXPECT_EQ(util->MakeCodeText(std::string(254, 'x') + "tail"), util->MakeCodeText(std::string(254, 'x')));
    // Here the 't' of "tail" is character 254 and still counts, so the limit is neither lower nor
    // off by one.
    EXPECT_NE(util->MakeCodeText(std::string(253, 'x') + "tail"), util->MakeCodeText(std::string(253, 'x')));
}

TEST(Cipher, DeriveKeyTextIsRegisterAndComplement)
{
    // The 16 characters are the code text CADBBE3D followed by its bitwise complement 352441C2.
    EXPECT_EQ(Cipher::GetInstance()->DeriveKeyText("abc"), "CADBBE3D352441C2");
}

TEST(Cipher, LengthsOfCipherTexts)
{
    struct Row {
        size_t plainLength;
        size_t base64Length;
        size_t padCharacters;
    };
    // Cipher texts are whole 16-byte blocks in Base64: 1 to 16 bytes give 16 bytes or 24
    // characters, 17 to 32 give 32 bytes or 44, and 33 gives 48 bytes or 64 without pads. A text
    // of exactly 16 bytes gets no extra block, and an empty one stays empty.
    const Row rows[] = {{0, 0, 0}, {1, 24, 2}, {15, 24, 2}, {16, 24, 2}, {17, 44, 1}, {32, 44, 1}, {33, 64, 0}};
    for (const Row& row : rows) {
        std::string text = Cipher::GetInstance()->EncryptText(std::string(row.plainLength, 'q'), "source");
        EXPECT_EQ(text.size(), row.base64Length) << row.plainLength;
        // For an empty text find_last_not_of gives npos, and npos + 1 wraps to 0, so the count is
        // 0. For 24 characters with the last non-pad at index 21 it is 24 - 22 = 2.
        size_t pads = text.size() - std::min(text.size(), text.find_last_not_of('=') + 1);
        EXPECT_EQ(pads, row.padCharacters) << row.plainLength;
    }
    EXPECT_EQ(Cipher::GetInstance()->DecryptText("", "source"), "");
}

TEST(Cipher, RoundTripsTextsWithoutZeroBytes)
{
    Cipher* cipher = Cipher::GetInstance();
    std::string all;
    // Starts at 1 because the round trip is promised for texts without zero bytes; the other 255
    // byte values are covered.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string texts[] = {"a", "//api//example//jsondata", "exactly16bytes!!", all, std::string(1000, '\xff'),
                                 "{\"AddressBook\":\"true\"}"};
    for (const std::string& text : texts) {
        EXPECT_EQ(cipher->DecryptText(cipher->EncryptText(text, "k1"), "k1"), text);
        EXPECT_NE(cipher->DecryptText(cipher->EncryptText(text, "k1"), "k2"), text);
    }
}

TEST(Cipher, UserFieldsRoundTripAndRejectBadHex)
{
    Cipher* cipher = Cipher::GetInstance();
    // The user id is passed as low and high 32-bit halves: (5ull << 32) + 7 goes in as 7 and 5.
    // The list covers zero, a low half alone, both halves and all bits set.
    const uint64_t ids[] = {0, 7, (5ull << 32) + 7, 0xFFFFFFFFFFFFFFFFull};
    for (uint64_t id : ids) {
        std::string stored = cipher->EncryptForUser("{\"AddressBook\":\"true\"}", id & 0xFFFFFFFF, id >> 32);
        std::string plain, error;
        ASSERT_TRUE(cipher->DecryptForUser(stored, id & 0xFFFFFFFF, id >> 32, true, plain, error));
        EXPECT_EQ(plain, "{\"AddressBook\":\"true\"}");
        // Stored fields are hexadecimal digits, and deciphering must take them in lower case as
        // well.
        std::string lower = stored;
        for (char& c : lower)
            c = static_cast<char>(tolower(c));
        ASSERT_TRUE(cipher->DecryptForUser(lower, id & 0xFFFFFFFF, id >> 32, true, plain, error));
        EXPECT_EQ(plain, "{\"AddressBook\":\"true\"}");
    }
    // The register steps shift the seed out while each table index meets a byte and its
    // complement, so every user id gives the same key source (checked by an independent script).
    for (uint64_t id : ids)
        EXPECT_EQ(Cipher::UserKeySource(id & 0xFFFFFFFF, id >> 32), "12380729439962695186");
    std::string plain, error;
    // Three digits do not make whole bytes, and G is no hexadecimal digit; the first case must
    // also leave a message in error.
    EXPECT_FALSE(cipher->DecryptForUser("ABC", 7, 0, true, plain, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(cipher->DecryptForUser("4G", 7, 0, true, plain, error));
}

TEST(Base64, EncodesAndStopsDecodingAtPadOrStrangeCharacter)
{
    EXPECT_EQ(base64::Encode(""), "");
    EXPECT_EQ(base64::Encode("f"), "Zg==");
    EXPECT_EQ(base64::Encode("fo"), "Zm8=");
    EXPECT_EQ(base64::Encode("foo"), "Zm9v");
    // The bits of fb ff split into 62, 63 and 60, which brings in '+' and '/', the two characters
    // that differ between Base64 alphabets.
    EXPECT_EQ(base64::Encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(base64::Decode("Zm9vYmFy"), "foobar");
    // Decoding ends at the first pad or foreign character and keeps what came before, so the
    // second group is dropped here and after the line break below.
    EXPECT_EQ(base64::Decode("Zm8=Zm9v"), "fo");
    EXPECT_EQ(base64::Decode("Zm9v\nYmFy"), "foo");
    EXPECT_EQ(base64::Decode("+/8="), "\xfb\xff");
}

TEST(PasswordHash, HashesVerifyAndPlainValuesStillCompare)
{
    // The stored form is scheme, iteration count, salt and hash, separated by '$'. Verify takes
    // count and salt from it, so a value keeps verifying if the count used for new hashes changes.
    const std::string stored = password::Hash("s3cret pass", 1000);
    EXPECT_EQ(stored.rfind("pbkdf2_sha256$1000$", 0), 0u);
    EXPECT_TRUE(password::IsHashed(stored));
    EXPECT_TRUE(password::Verify("s3cret pass", stored));
    EXPECT_FALSE(password::Verify("s3cret pasS", stored));
    EXPECT_FALSE(password::Verify("", stored));
    EXPECT_NE(password::Hash("s3cret pass", 1000), stored); // fresh salt each time
    // Values stored before hashing compare as plain text.
    EXPECT_FALSE(password::IsHashed("plain"));
    EXPECT_TRUE(password::Verify("plain", "plain"));
    EXPECT_FALSE(password::Verify("plai", "plain"));
    // Damaged hash forms are plain text, so only the very same text matches them.
    EXPECT_FALSE(password::IsHashed("pbkdf2_sha256$x$AAAA$BBBB"));
    // This form lacks its fourth field, the hash.
    EXPECT_FALSE(password::Verify("x", "pbkdf2_sha256$1000$AAAA"));
}

// RFC 7914 section 11 vector for PBKDF2-HMAC-SHA256 (P="passwd", S="salt", c=1, 64 bytes) starts
// 55ac046e56e3089f; the stored form keeps 32 bytes of it.
TEST(PasswordHash, MatchesPublishedVector)
{
    // Builds the stored form by hand, with the salt and the 32 hash bytes in Base64, so Verify is
    // tested without help from Hash. The explicit length 32 fixes the size of the hash.
    const std::string stored = "pbkdf2_sha256$1$" + base64::Encode("salt") + "$" +
                               base64::Encode(std::string("\x55\xac\x04\x6e\x56\xe3\x08\x9f\xec\x16\x91\xc2\x25\x44\xb6\x05"
                                                          "\xf9\x41\x85\x21\x6d\xde\x04\x65\xe6\x8b\x9d\x57\xc2\x0d\xac\xbc",
                                                          32));
    EXPECT_TRUE(password::Verify("passwd", stored));
}
