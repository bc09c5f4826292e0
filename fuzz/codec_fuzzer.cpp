// Base64, hexadecimal digits and the text cipher on arbitrary text: decoding never fails hard, and
// what is encoded or enciphered comes back unchanged.
#include "FuzzSupport.h"
#include "config/CUiTextCatalog.h"
#include "platform/Hex.h"
#include "security/Base64.h"
#include "security/Cipher.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);

    FUZZ_CHECK(base64::Decode(text).size() <= text.size() * 3 / 4);
    FUZZ_CHECK(base64::Decode(base64::Encode(text)) == text);

    for (char c : text) {
        const int value = hex::DigitValue(c);
        FUZZ_CHECK(value >= -1 && value < 16);
    }
    size_t decoded = 0;
    (void)CUiTextCatalog::DecodeText(text, decoded);

    uint64_t userId = 0;
    std::memcpy(&userId, data, size < sizeof(userId) ? size : sizeof(userId));
    const auto low = static_cast<uint32_t>(userId);
    const auto high = static_cast<uint32_t>(userId >> 32);
    const Cipher* cipher = Cipher::GetInstance();
    std::string plain, error;
    (void)cipher->DecryptText(text, "fuzz");
    (void)cipher->DecryptForUser(text, low, high, true, plain, error);
    (void)cipher->DecryptForUser(text, low, high, false, plain, error);
    // Deciphering drops zero bytes, so only texts without them come back whole.
    if (text.find('\0') == std::string::npos) {
        FUZZ_CHECK(
            cipher->DecryptForUser(cipher->EncryptForUser(text, low, high), low, high, true, plain, error));
        FUZZ_CHECK(plain == text);
    }
    return 0;
}
