#pragma once

#include <string>

namespace password {

// The work factor of new hashes.
inline constexpr unsigned kWorkFactor = 120000;

// A salted, iterated hash of the password in the self-describing form
// "pbkdf2_sha256$<iterations>$<salt, Base64>$<hash, Base64>" (PBKDF2-HMAC-SHA256).
std::string Hash(const std::string& plain, unsigned iterations = kWorkFactor);

// True when the text has the hash form above.
bool IsHashed(const std::string& stored);

// The work factor of a stored hash; 0 for a value without the hash form.
unsigned Iterations(const std::string& stored);

// Checks a password against a stored value: a hash is recomputed and compared in constant time;
// a stored value without the hash form is compared as plain text (accounts made before hashing).
bool Verify(const std::string& plain, const std::string& stored);

} // namespace password
