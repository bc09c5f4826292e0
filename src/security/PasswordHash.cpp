/*
 * Stores a password as one text that carries everything needed to check it later: scheme,
 * iteration count, salt and derived key. Hash draws a salt, runs Derive and writes the text;
 * Verify takes the text apart with Split and runs Derive again with the salt and count found
 * there, so a change of the default work factor leaves earlier hashes checkable. Nothing is kept
 * between calls.
 */
#include "security/PasswordHash.h"

#include "security/Base64.h"

#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace password {
namespace {

const char kScheme[] = "pbkdf2_sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

bool Derive(const std::string& plain, const std::string& salt, unsigned iterations, std::string& out)
{
    // The buffer gets its full length first, because the library writes the 32 bytes straight into
    // it.
    out.assign(kHashBytes, '\0');
    return PKCS5_PBKDF2_HMAC(plain.data(), static_cast<int>(plain.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                             static_cast<int>(iterations), EVP_sha256(), static_cast<int>(kHashBytes),
                             reinterpret_cast<unsigned char*>(&out[0])) == 1;
}

struct Parts {
    unsigned iterations = 0;
    std::string salt;
    std::string hash;
};

bool Split(const std::string& stored, Parts& parts)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t end = stored.find('$', start);
        fields.push_back(stored.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // At most nine digits pass, so the largest count, 999999999, fits the unsigned field and the
    // int that Derive casts it to.
    if (fields.size() != 4 || fields[0] != kScheme || fields[1].empty() ||
        fields[1].find_first_not_of("0123456789") != std::string::npos || fields[1].size() > 9)
        return false;
    parts.iterations = static_cast<unsigned>(std::strtoul(fields[1].c_str(), nullptr, 10));
    parts.salt = base64::Decode(fields[2]);
    parts.hash = base64::Decode(fields[3]);
    return parts.iterations > 0 && !parts.salt.empty() && parts.hash.size() == kHashBytes;
}

} // namespace

std::string Hash(const std::string& plain, unsigned iterations)
{
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&salt[0]), static_cast<int>(salt.size())) != 1)
        return std::string();
    std::string derived;
    if (!Derive(plain, salt, iterations, derived))
        return std::string();
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + base64::Encode(salt) + "$" +
           base64::Encode(derived);
}

bool IsHashed(const std::string& stored)
{
    Parts parts;
    return Split(stored, parts);
}

unsigned Iterations(const std::string& stored)
{
    Parts parts;
    return Split(stored, parts) ? parts.iterations : 0;
}

bool Verify(const std::string& plain, const std::string& stored)
{
    Parts parts;
    // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from
    // both sides.
    if (!Split(stored, parts))
        return plain.size() == stored.size() && CRYPTO_memcmp(plain.data(), stored.data(), plain.size()) == 0;
    std::string derived;
    if (!Derive(plain, parts.salt, parts.iterations, derived))
        return false;
    // Split let through only a hash of kHashBytes, and Derive fills as many, so both buffers hold
    // all the bytes read.
    return CRYPTO_memcmp(derived.data(), parts.hash.data(), kHashBytes) == 0;
}

} // namespace password
