#include "security/CWin32Crypto.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// Key derivation, chosen so that protected files stay exchangeable with the Windows client, whose
// default full-RSA provider ("Microsoft Strong Cryptographic Provider") derives an RC2 key from an
// MD5 hash object:
//   key            = MD5(pass phrase bytes, no terminator): all 16 digest bytes, no salt
//   effective bits = 128 (set explicitly; never the library's default)
//   mode           = CBC with an all-zero 8-byte IV, PKCS#5 padding of the last block
// The same transform on the command line, given the digest as 32 hexadecimal digits:
//   openssl enc -rc2-cbc -K <md5 hex> -iv 0000000000000000 -provider legacy -provider default

namespace {

constexpr size_t kBlock = 8;
constexpr size_t kKeyLength = 16;
constexpr unsigned kEffectiveBits = 128;
// Bytes read, enciphered and written per step when streaming a file: large enough that system
// calls do not count, small enough that both buffers stay in the processor's cache.
constexpr size_t kChunk = 256 * 1024;

// RC2 lives in OpenSSL's "legacy" provider. It is loaded, with "default", into a library context of
// our own, so that the rest of the process keeps OpenSSL's usual set of algorithms. Made once and
// kept for the life of the process.
struct LegacyLibrary {
    OSSL_LIB_CTX* context = nullptr;
    EVP_CIPHER* cbc = nullptr;
    EVP_CIPHER* ecb = nullptr;
    EVP_MD* md5 = nullptr;
};

const LegacyLibrary& Library()
{
    static const LegacyLibrary* library = [] {
        auto* made = new LegacyLibrary();
        made->context = OSSL_LIB_CTX_new();
        if (made->context && OSSL_PROVIDER_load(made->context, "legacy") &&
            OSSL_PROVIDER_load(made->context, "default")) {
            made->cbc = EVP_CIPHER_fetch(made->context, "RC2-CBC", nullptr);
            made->ecb = EVP_CIPHER_fetch(made->context, "RC2-ECB", nullptr);
            made->md5 = EVP_MD_fetch(made->context, "MD5", nullptr);
        }
        if (!made->cbc || !made->ecb || !made->md5)
            fprintf(stderr,
                    "File protection is unavailable: OpenSSL's legacy provider (RC2) could not be loaded\n");
        return made;
    }();
    return *library;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// RC2's effective key bits are a parameter apart from the key length, and the key schedule is
// computed when the key arrives: both lengths are set first, the key afterwards.
bool StartRc2(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const unsigned char* key, size_t keyLength,
              unsigned effectiveBits, const unsigned char* iv, bool encipher)
{
    const int enc = encipher ? 1 : 0;
    if (!context || !cipher || EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, enc, nullptr) != 1)
        return false;
    if (EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(keyLength)) != 1)
        return false;
    size_t bits = effectiveBits;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
                           OSSL_PARAM_construct_end()};
    if (EVP_CIPHER_CTX_set_params(context, params) != 1)
        return false;
    return EVP_CipherInit_ex2(context, nullptr, key, iv, enc, nullptr) == 1;
}

// One pass of the file cipher over a stream of bytes.
class CCipherPass {
public:
    CCipherPass() : m_context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {}

    bool Start(const EVP_CIPHER* cbc, const unsigned char key[kKeyLength], bool encipher)
    {
        static const unsigned char kZeroIv[kBlock] = {};
        return StartRc2(m_context.get(), cbc, key, kKeyLength, kEffectiveBits, kZeroIv, encipher);
    }

    // out has room for length + 8 bytes; produced says how many it received.
    bool Update(const unsigned char* in, size_t length, unsigned char* out, size_t& produced)
    {
        produced = 0;
        while (length > 0) {
            const size_t step = std::min<size_t>(length, size_t(1) << 30);
            int written = 0;
            if (EVP_CipherUpdate(m_context.get(), out + produced, &written, in, static_cast<int>(step)) != 1)
                return false;
            produced += static_cast<size_t>(written);
            in += step;
            length -= step;
        }
        return true;
    }

    // The padded last block when enciphering; when deciphering, false for a wrong key or damaged
    // data (the padding does not check out).
    bool Finish(unsigned char* out, size_t& produced)
    {
        int written = 0;
        if (EVP_CipherFinal_ex(m_context.get(), out, &written) != 1)
            return false;
        produced = static_cast<size_t>(written);
        return true;
    }

private:
    CipherContext m_context;
};

// The register of CChecksum::CrcRegister64, taken eight bytes a step ("slicing by eight"): the
// header checksum runs over the whole ciphertext, and one table look-up per byte in a chain costs
// a tenth of the time of the cipher. Table k holds the change that a byte followed by k zero bytes
// makes to the register; the tests compare the result with CrcRegister64.
class CHeaderCrc {
public:
    static const CHeaderCrc& Get()
    {
        static const CHeaderCrc crc;
        return crc;
    }

    uint64_t Update(uint64_t crc, const unsigned char* data, size_t length) const
    {
        for (; length >= 8; data += 8, length -= 8) {
            uint64_t word;
            memcpy(&word, data, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            const uint64_t x = crc ^ word;
            crc = m_tables[7][x & 0xFF] ^ m_tables[6][(x >> 8) & 0xFF] ^ m_tables[5][(x >> 16) & 0xFF] ^
                  m_tables[4][(x >> 24) & 0xFF] ^ m_tables[3][(x >> 32) & 0xFF] ^
                  m_tables[2][(x >> 40) & 0xFF] ^ m_tables[1][(x >> 48) & 0xFF] ^ m_tables[0][x >> 56];
        }
        for (; length > 0; ++data, --length)
            crc = (crc >> 8) ^ m_tables[0][(crc ^ *data) & 0xFF];
        return crc;
    }

private:
    CHeaderCrc()
    {
        const uint64_t polynomial = 0x42F0E1EBA9EA3693ull; // ECMA-182, stepped from the top bit
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t value = i << 56;
            for (int step = 0; step < 8; ++step)
                value = (value & 0x8000000000000000ull) ? (value << 1) ^ polynomial : value << 1;
            m_tables[0][i] = value;
        }
        for (int k = 1; k < 8; ++k) {
            for (int i = 0; i < 256; ++i)
                m_tables[k][i] = (m_tables[k - 1][i] >> 8) ^ m_tables[0][m_tables[k - 1][i] & 0xFF];
        }
    }

    uint64_t m_tables[8][256];
};

void MakeHeader(uint64_t checksum, unsigned char header[CWin32Crypto::kHeaderSize])
{
    for (int i = 0; i < 8; ++i) {
        header[i] = static_cast<unsigned char>(checksum >> (8 * i));
        header[8 + i] = static_cast<unsigned char>(~header[i]);
    }
}

bool IsValidHeader(const unsigned char* header)
{
    for (int i = 0; i < 8; ++i) {
        if (header[8 + i] != static_cast<unsigned char>(~header[i]))
            return false;
    }
    return true;
}

// A regular file opened for reading from its start to its end.
class CSourceFile {
public:
    explicit CSourceFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0 && (fstat(m_fd, &m_status) != 0 || !S_ISREG(m_status.st_mode))) {
            close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0)
            posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~CSourceFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CSourceFile(const CSourceFile&) = delete;
    CSourceFile& operator=(const CSourceFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    off_t Size() const { return m_status.st_size; }
    mode_t Mode() const { return m_status.st_mode & 07777; }

    // Fills the buffer as far as the file goes (got < capacity only at its end); false on an error.
    bool Read(unsigned char* buffer, size_t capacity, size_t& got)
    {
        got = 0;
        while (got < capacity) {
            const ssize_t n = read(m_fd, buffer + got, capacity - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    struct stat m_status = {};
};

// The new content of a file, written beside it and put in its place by a rename only once all of
// it was written and flushed: until then the destination keeps its old content, and a replacement
// that is dropped leaves nothing behind. Where the file system allows, the content goes into an
// unnamed file, so that even a process killed while writing leaves no temporary file.
class CReplacement {
public:
    explicit CReplacement(const std::string& destination) : m_destination(destination)
    {
        const size_t slash = destination.find_last_of('/');
        m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
        m_namePrefix = (slash == std::string::npos ? "./." : destination.substr(0, slash + 1) + ".") +
                       destination.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp-";
    }
    ~CReplacement() { Discard(); }
    CReplacement(const CReplacement&) = delete;
    CReplacement& operator=(const CReplacement&) = delete;

    // The system error number of the first failure.
    int Error() const { return m_error; }

    bool Create()
    {
        m_fd = open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail();
        std::string pattern = m_namePrefix + "XXXXXX";
        m_fd = mkostemp(&pattern[0], O_CLOEXEC);
        if (m_fd < 0)
            return Fail();
        m_tempPath = pattern;
        return true;
    }

    bool Write(const void* bytes, size_t length)
    {
        const auto* data = static_cast<const unsigned char*>(bytes);
        while (length > 0) {
            const ssize_t n = write(m_fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail();
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    bool WriteAt(off_t offset, const void* bytes, size_t length)
    {
        const auto* data = static_cast<const unsigned char*>(bytes);
        while (length > 0) {
            const ssize_t n = pwrite(m_fd, data, length, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail();
            data += n;
            offset += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    // Gives the file its final mode, flushes it to the disk and renames it over the destination.
    bool Commit(mode_t mode)
    {
        if (fchmod(m_fd, mode) != 0 || fdatasync(m_fd) != 0)
            return Fail();
        if (m_tempPath.empty() && !LinkUnnamed())
            return false;
        const int fd = m_fd;
        m_fd = -1;
        if (close(fd) != 0 || rename(m_tempPath.c_str(), m_destination.c_str()) != 0)
            return Fail();
        m_tempPath.clear();
        return true;
    }

private:
    // Gives the unnamed file a unique name beside the destination.
    bool LinkUnnamed()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[9];
            snprintf(suffix, sizeof(suffix), "%08x", static_cast<unsigned>(random()));
            const std::string name = m_namePrefix + suffix;
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_tempPath = name;
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        return Fail();
    }

    bool Fail()
    {
        if (m_error == 0)
            m_error = errno;
        return false;
    }

    void Discard()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        if (!m_tempPath.empty())
            unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }

    std::string m_destination;
    std::string m_folder;
    std::string m_namePrefix;
    std::string m_tempPath; // set while a named temporary file exists
    int m_fd = -1;
    int m_error = 0;
};

} // namespace

CWin32Crypto::CWin32Crypto()
{
    const LegacyLibrary& library = Library();
    m_cipher = library.cbc;
    m_md5 = library.md5;
}

CWin32Crypto::~CWin32Crypto()
{
    OPENSSL_cleanse(m_key, sizeof(m_key));
}

// The key is the MD5 digest of the pass phrase's bytes (see the derivation at the top). A failure
// leaves no key, so that nothing is enciphered with the previous one.
bool CWin32Crypto::SetPassPhrase(const std::string& passPhrase)
{
    OPENSSL_cleanse(m_key, sizeof(m_key));
    m_hasKey = false;
    if (!m_cipher || !m_md5)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed =
        EVP_Digest(passPhrase.data(), passPhrase.size(), digest, &digestLength, m_md5, nullptr) == 1 &&
        digestLength == kKeyLength;
    if (hashed)
        memcpy(m_key, digest, kKeyLength);
    OPENSSL_cleanse(digest, sizeof(digest));
    CCipherPass probe;
    if (!hashed || !probe.Start(m_cipher, m_key, true)) {
        OPENSSL_cleanse(m_key, sizeof(m_key));
        return false;
    }
    m_hasKey = true;
    return true;
}

bool CWin32Crypto::EncipherBuffer(const void* bytes, size_t length, std::vector<unsigned char>& out,
                                  bool withHeader) const
{
    out.clear();
    if (!m_hasKey || (!bytes && length > 0))
        return false;
    const size_t offset = withHeader ? kHeaderSize : 0;
    // The padding makes the ciphertext up to one block longer than the plain bytes.
    out.resize(offset + length + kBlock);
    CCipherPass pass;
    size_t updated = 0;
    size_t finished = 0;
    if (!pass.Start(m_cipher, m_key, true) ||
        !pass.Update(static_cast<const unsigned char*>(bytes), length, out.data() + offset, updated) ||
        !pass.Finish(out.data() + offset + updated, finished)) {
        out.clear();
        return false;
    }
    out.resize(offset + updated + finished);
    if (withHeader)
        MakeHeader(HeaderChecksum(out.data() + offset, updated + finished), out.data());
    return true;
}

bool CWin32Crypto::DecipherBuffer(const void* bytes, size_t length, std::vector<unsigned char>& out,
                                  bool withHeader) const
{
    out.clear();
    if (!m_hasKey || (!bytes && length > 0))
        return false;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (withHeader) {
        if (length <= kHeaderSize || !IsValidHeader(in))
            return false;
        in += kHeaderSize;
        length -= kHeaderSize;
    }
    out.resize(length + kBlock);
    CCipherPass pass;
    size_t updated = 0;
    size_t finished = 0;
    if (!pass.Start(m_cipher, m_key, false) || !pass.Update(in, length, out.data(), updated) ||
        !pass.Finish(out.data() + updated, finished)) {
        out.clear();
        return false;
    }
    out.resize(updated + finished);
    return true;
}

bool CWin32Crypto::IsEnciphered(const std::string& path) const
{
    CSourceFile file(path);
    if (!file.IsOpen() || file.Size() <= static_cast<off_t>(kHeaderSize))
        return false;
    unsigned char header[kHeaderSize];
    size_t got = 0;
    return file.Read(header, kHeaderSize, got) && got == kHeaderSize && IsValidHeader(header);
}

// Replaces the destination (the source itself for an in-place encipher) with the header and the
// ciphertext of the source. An empty source is left as it is and nothing is written. Until the
// whole result was written the destination keeps its old content.
bool CWin32Crypto::EncipherFile(const std::string& source, const std::string& destination)
{
    return TransformFile(source, destination, Direction::Encipher);
}

// Replaces the destination with the plain bytes of a protected source, only when the source
// deciphers; otherwise the destination keeps its old content. An empty source is left as it is.
bool CWin32Crypto::DecipherFile(const std::string& source, const std::string& destination)
{
    return TransformFile(source, destination, Direction::Decipher);
}

uint64_t CWin32Crypto::HeaderChecksum(const void* bytes, size_t length)
{
    return CHeaderCrc::Get().Update(0, static_cast<const unsigned char*>(bytes), length);
}

bool CWin32Crypto::EncipherRc2Block(const unsigned char* key, size_t keyLength, unsigned effectiveBits,
                                    const unsigned char in[8], unsigned char out[8])
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!StartRc2(context.get(), Library().ecb, key, keyLength, effectiveBits, nullptr, true))
        return false;
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    int written = 0;
    return EVP_CipherUpdate(context.get(), out, &written, in, static_cast<int>(kBlock)) == 1 &&
           written == static_cast<int>(kBlock);
}

// The file is streamed through the cipher a chunk at a time, so memory stays small whatever its
// size; the header's checksum is carried along and written last, over the space kept for it.
bool CWin32Crypto::TransformFile(const std::string& source, const std::string& destination,
                                 Direction direction) const
{
    const bool encipher = direction == Direction::Encipher;
    CSourceFile in(source);
    if (!in.IsOpen())
        return false;
    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk + kBlock);
    unsigned char header[kHeaderSize] = {};
    size_t got = 0;
    if (encipher) {
        if (!in.Read(input.data(), input.size(), got))
            return false;
        if (got == 0)
            return true;
    } else {
        if (!in.Read(header, kHeaderSize, got))
            return false;
        if (got == 0)
            return true;
        if (got < kHeaderSize || !IsValidHeader(header) || !in.Read(input.data(), input.size(), got) ||
            got == 0)
            return false;
    }
    CCipherPass pass;
    if (!m_hasKey || !pass.Start(m_cipher, m_key, encipher))
        return false;

    // Plain text is owner-only. Otherwise a replacement keeps the mode of the file it replaces and a
    // new file gets the source's.
    struct stat existing = {};
    const mode_t mode = !encipher ? mode_t(0600)
                        : stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? existing.st_mode & 07777
                            : in.Mode();
    CReplacement out(destination);
    bool written = out.Create() && (!encipher || out.Write(header, kHeaderSize));
    const CHeaderCrc& crc = CHeaderCrc::Get();
    uint64_t checksum = 0;
    size_t produced = 0;
    while (written && got > 0) {
        if (!pass.Update(input.data(), got, output.data(), produced))
            return false;
        if (encipher)
            checksum = crc.Update(checksum, output.data(), produced);
        written = out.Write(output.data(), produced);
        if (written && !in.Read(input.data(), input.size(), got))
            return false;
    }
    if (written) {
        if (!pass.Finish(output.data(), produced))
            return false;
        if (encipher)
            checksum = crc.Update(checksum, output.data(), produced);
        written = out.Write(output.data(), produced);
    }
    if (written && encipher) {
        MakeHeader(checksum, header);
        written = out.WriteAt(0, header, kHeaderSize);
    }
    if (written)
        written = out.Commit(mode);
    if (!written) {
        printf("Error writing to file: %lu\n", static_cast<unsigned long>(out.Error()));
        fflush(stdout);
        return false;
    }
    return true;
}
