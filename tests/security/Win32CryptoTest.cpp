/*
 * Tests the file cipher: RC2 in CBC mode under a key made from the pass phrase by MD5, with a
 * 16-byte header holding a 64-bit checksum of the ciphertext and its complement. Known values fix
 * the block cipher, checksum and buffer layout first; the file tests then compare EncipherFile
 * with EncipherBuffer, and the openssl program checks the ciphertext from outside. The remaining
 * tests cover failure: a missing or wrong key, damaged input and a write that breaks off must
 * leave existing files as they were and no temporary file behind.
 */
#include "platform/Hex.h"
#include "security/CChecksum.h"
#include "security/CWin32Crypto.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <boost/filesystem.hpp>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Changing this text also means changing kKeyHex and the ciphertexts in KnownCiphertextAndHeader,
// which were made with it.
const char kPassPhrase[] = "Orrindale-Files";
// MD5 of kPassPhrase, from "printf %s Orrindale-Files | openssl md5".
const char kKeyHex[] = "7f4383a2b29beda1ad2ccaa8a20f5214";

std::string Hex(const unsigned char* bytes, size_t length)
{
    return hex::LowerText(bytes, length);
}

std::string Hex(const std::vector<unsigned char>& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

// Takes two digits at a time, "88bc" giving 88 and bc; a single digit left at the end is dropped,
// and std::stoi throws where a pair does not start with a hexadecimal digit.
std::vector<unsigned char> FromHex(const std::string& text)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Gives the same bytes for the same seed on each run, since the C++ standard fixes the sequence of
// mt19937. The cast keeps the low 8 bits of each number, so zero bytes and line breaks occur as
// well.
std::string Pattern(size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string Text(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Lists names starting with a dot too, so comparing the result with an expected set also reveals a
// temporary file left under a hidden name.
std::set<std::string> FileNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The structure starts zeroed, so a path that cannot be examined gives mode 0 and fails the
// comparison with 0640 or 0600.
mode_t Mode(const std::string& path)
{
    struct stat status = {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

bool Exists(const std::string& path)
{
    return boost::filesystem::exists(path);
}

// Runs the operation in a child process whose files cannot grow past 8 KB, as on a full disk.
// Gives the child's exit status (-1 when it did not exit) and what it printed.
int RunWithFileSizeLimit(const std::function<bool()>& operation, std::string& printed)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    // Text still in the stdout buffer would be copied into the child by fork, and a flush there
    // would send it into the pipe as if the operation had printed it.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // write fail with EFBIG, so the operation meets an ordinary write error and can clean up.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is set in the child alone and lasts until it exits; the parent goes on writing
        // files of any size.
        const rlimit limit = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit leaves without the exit handlers and buffers copied from the test program. Text
        // therefore reaches the pipe only if it was written or flushed before the operation
        // returned. Status 1 stands for an operation that returned false.
        _exit(operation() ? 0 : 1);
    }
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the pipe.
    close(pipeEnds[1]);
    char buffer[256];
    ssize_t n;
    // Reading comes before waitpid: a child that filled the pipe would block on its next write and
    // never exit while the parent waited for it.
    while ((n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
        printed.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// RFC 2268, section 5: the published vectors, through the same key set-up as the file cipher.
TEST(Win32Crypto, Rc2BlockReproducesRfc2268Vectors)
{
    // The effective key bits are a setting apart from the key length. The 16-byte key appears with
    // 64 and with 128 bits and gives different ciphertexts, and key lengths run from 1 byte ("88")
    // to 33 bytes.
    struct Row {
        unsigned effectiveBits;
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Row rows[] = {
        {63, "0000000000000000", "0000000000000000", "ebb773f993278eff"},
        {64, "ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49"},
        {64, "3000000000000000", "1000000000000001", "30649edf9be7d2c2"},
        {64, "88", "0000000000000000", "61a8a244adacccf0"},
        {64, "88bca90e90875a", "0000000000000000", "6ccf4308974c267f"},
        {64, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "1a807d272bbe5db1"},
        {128, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "2269552ab0f85ca6"},
        {129, "88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", "0000000000000000",
         "5b78d3a43dfff1f1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "/" + std::to_string(row.effectiveBits));
        const std::vector<unsigned char> key = FromHex(row.key);
        const std::vector<unsigned char> plain = FromHex(row.plain);
        unsigned char out[8];
        ASSERT_TRUE(
            CWin32Crypto::EncipherRc2Block(key.data(), key.size(), row.effectiveBits, plain.data(), out));
        EXPECT_EQ(Hex(out, 8), row.cipher);
    }
}

// Expected values from the openssl command line and an independent script of the CRC register.
TEST(Win32Crypto, KnownCiphertextAndHeader)
{
    EXPECT_EQ(CWin32Crypto::HeaderChecksum("abc", 3), 0x6C065769A1B6A38Full);
    EXPECT_EQ(CWin32Crypto::HeaderChecksum("", 0), 0u);

    CWin32Crypto crypto;
    ASSERT_TRUE(crypto.SetPassPhrase(kPassPhrase));
    std::vector<unsigned char> out;
    // Three bytes are padded to one block of 8, and with the last argument false no header
    // precedes it.
    ASSERT_TRUE(crypto.EncipherBuffer("abc", 3, out, false));
    EXPECT_EQ(Hex(out), "0458924f797c7680");
    ASSERT_TRUE(crypto.EncipherBuffer("abcdefgh", 8, out, false)); // a whole block of padding follows
    EXPECT_EQ(Hex(out), "30d5df1eed9db44dd9fd84224c604987");

    // Checksum 09af1dd6c0d1ca5d of the ciphertext: low half first, each half least significant
    // byte first, then the complement of both.
    ASSERT_TRUE(crypto.EncipherBuffer("abc", 3, out, true));
    EXPECT_EQ(Hex(out), "5dcad1c0d61daf09"
                        "a2352e3f29e250f6"
                        "0458924f797c7680");
    EXPECT_EQ(CWin32Crypto::HeaderChecksum(out.data() + 16, 8), 0x09AF1DD6C0D1CA5Dull);

    std::vector<unsigned char> plain;
    ASSERT_TRUE(crypto.DecipherBuffer(out.data(), out.size(), plain, true));
    EXPECT_EQ(Text(plain), "abc");
    // The same ciphertext read without its header: the data starts at byte 16, behind 8 bytes of
    // checksum and 8 of complement.
    ASSERT_TRUE(crypto.DecipherBuffer(out.data() + 16, 8, plain, false));
    EXPECT_EQ(Text(plain), "abc");
}

// The header checksum takes eight bytes a step; it must be the register of CrcRegister64 for every
// length and alignment.
TEST(Win32Crypto, HeaderChecksumIsTheCrcRegister64)
{
    // The length leaves a remainder of 3 when divided by 8, and the buffer is long enough for each
    // offset and length tried below.
    const std::string data = Pattern(100003, 9);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    CChecksum* crc = CChecksum::GetInstance();
    for (size_t offset = 0; offset < 8; ++offset) {
        // Lengths 0 to 40 give each remainder from 0 to 7 behind zero to four full steps of eight,
        // from all eight starting offsets. A fault in the handling of the last bytes or of
        // unaligned input shows up here.
        for (size_t length = 0; length <= 40; ++length)
            ASSERT_EQ(CWin32Crypto::HeaderChecksum(bytes + offset, length),
                      crc->CrcRegister64(0, bytes + offset, length))
                << offset << "+" << length;
    }
    // A long run from an odd offset: 100000 bytes, or 12500 steps of eight.
    EXPECT_EQ(CWin32Crypto::HeaderChecksum(bytes + 3, data.size() - 3),
              crc->CrcRegister64(0, bytes + 3, data.size() - 3));
}

TEST(Win32Crypto, WithoutKeyNothingIsEnciphered)
{
    CTempFolder folder;
    const std::string plainFile = folder.Write("plain.txt", "some text");
    const std::string emptyFile = folder.Write("empty.txt", "");
    CWin32Crypto crypto;
    // Filled beforehand, so the check for an empty result shows that a refused call clears the
    // output and does not merely leave it alone.
    std::vector<unsigned char> out = {1, 2, 3};
    EXPECT_FALSE(crypto.EncipherBuffer("abc", 3, out, true));
    EXPECT_TRUE(out.empty());
    // The input is 24 bytes, three whole blocks, so its length gives no reason to refuse it; the
    // missing key does.
    EXPECT_FALSE(crypto.DecipherBuffer("0123456789abcdef01234567", 24, out, false));
    EXPECT_FALSE(crypto.EncipherFile(plainFile, folder.File("out")));
    // Source and destination are the same file here, so a destination opened or emptied before the
    // key is checked would lose the text.
    EXPECT_FALSE(crypto.EncipherFile(plainFile, plainFile));
    EXPECT_EQ(CTempFolder::Read(plainFile), "some text");
    // An empty file is left as it is, key or not.
    EXPECT_TRUE(crypto.EncipherFile(emptyFile, folder.File("out")));
    EXPECT_EQ(FileNames(folder.Path()), (std::set<std::string>{"plain.txt", "empty.txt"}));
}

// Files go through the cipher in pieces; the result must equal the whole-buffer cipher, including
// the checksum carried from piece to piece.
TEST(Win32Crypto, FilesRoundTripAndMatchTheBufferCipher)
{
    // Sizes around the block edge (8 fills a block, 9 spills over), then one mebibyte, and 13
    // bytes more so that the last block is a partial one.
    const size_t sizes[] = {0, 1, 8, 9, 1 << 20, (1 << 20) + 13};
    CTempFolder folder;
    CWin32Crypto crypto;
    ASSERT_TRUE(crypto.SetPassPhrase(kPassPhrase));
    std::set<std::string> expectedNames;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = std::to_string(size);
        const std::string plain = Pattern(size, static_cast<unsigned>(size));
        const std::string source = folder.Write("plain-" + name, plain);
        const std::string protectedFile = folder.File("protected-" + name);
        const std::string back = folder.File("back-" + name);
        // 0640 differs from both 0600 and the usual 0644, so a mode copied from the source can be
        // told from a default.
        chmod(source.c_str(), 0640);
        expectedNames.insert("plain-" + name);

        ASSERT_TRUE(crypto.EncipherFile(source, protectedFile));
        if (size == 0) {
            // Nothing is written for an empty file, in either direction.
            EXPECT_FALSE(Exists(protectedFile));
            ASSERT_TRUE(crypto.DecipherFile(source, back));
            EXPECT_FALSE(Exists(back));
            // In place, an empty file stays empty and gets no header.
            ASSERT_TRUE(crypto.EncipherFile(source, source));
            EXPECT_EQ(CTempFolder::Read(source), "");
            continue;
        }
        ASSERT_TRUE(crypto.DecipherFile(protectedFile, back));
        expectedNames.insert({"protected-" + name, "back-" + name});
        const std::string enciphered = CTempFolder::Read(protectedFile);
        // Header plus padded data. Padding adds 1 to 8 bytes, so size 1 gives 16 + 8 = 24, while 8
        // and 9 both give 16 + 16 = 32.
        EXPECT_EQ(enciphered.size(), 16 + (size / 8 + 1) * 8);
        std::vector<unsigned char> whole;
        ASSERT_TRUE(crypto.EncipherBuffer(plain.data(), plain.size(), whole, true));
        // Compared inside EXPECT_TRUE, so a mismatch does not print a megabyte of binary data.
        EXPECT_TRUE(enciphered == Text(whole));
        EXPECT_TRUE(crypto.IsEnciphered(protectedFile));
        EXPECT_FALSE(crypto.IsEnciphered(source));
        EXPECT_TRUE(CTempFolder::Read(back) == plain);
        // The enciphered file takes the mode of its source, even when it is a new file.
        EXPECT_EQ(Mode(protectedFile), 0640u);

        // In place, keeping the file's mode.
        ASSERT_TRUE(crypto.EncipherFile(source, source));
        // Enciphering in place gives the same bytes as enciphering to another file: nothing random
        // goes into the result.
        EXPECT_TRUE(CTempFolder::Read(source) == enciphered);
        EXPECT_EQ(Mode(source), 0640u);
        // Plain text is written owner-only.
        ASSERT_TRUE(crypto.DecipherFile(source, source));
        EXPECT_TRUE(CTempFolder::Read(source) == plain);
        EXPECT_EQ(Mode(source), 0600u);
    }
    // Three files for each size but 0, and "plain-0" alone for that one; a temporary file left by
    // any of the calls would show up here.
    EXPECT_EQ(FileNames(folder.Path()), expectedNames);
}

TEST(Win32Crypto, OnlyFilesLongerThanTheHeaderCountAsEnciphered)
{
    CTempFolder folder;
    // The second eight bytes are the complement of the first: 01 and fe, 02 and fd, up to 08 and
    // f7.
    const std::string header = "\x01\x02\x03\x04\x05\x06\x07\x08\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7";
    CWin32Crypto crypto;
    EXPECT_FALSE(crypto.IsEnciphered(folder.Write("header_only.bin", header)));
    // One byte behind the header is enough. The checksum 01 to 08 was not computed from "x", so
    // the answer rests on the form of the header and not on the data. Code that needs certainty
    // has to decipher the file.
    EXPECT_TRUE(crypto.IsEnciphered(folder.Write("header_and_byte.bin", header + "x")));
    // The last complement byte is f6 where f7 belongs; the length is the same as in the case
    // before.
    EXPECT_FALSE(crypto.IsEnciphered(folder.Write("broken_complement.bin", header.substr(0, 15) + "\xf6x")));
    EXPECT_FALSE(crypto.IsEnciphered(folder.File("missing.bin")));
    // A folder, like a missing file, gives false.
    EXPECT_FALSE(crypto.IsEnciphered(folder.Path()));
}

TEST(Win32Crypto, WrongKeyOrDamagedDataNeverGivesThePlainBytes)
{
    CWin32Crypto crypto;
    CWin32Crypto other;
    ASSERT_TRUE(crypto.SetPassPhrase(kPassPhrase));
    // Differs from kPassPhrase in its last letter alone.
    ASSERT_TRUE(other.SetPassPhrase("Orrindale-Filez"));
    // 100 bytes are padded to 104, and the header makes it 120, so one byte short leaves 103 bytes
    // of ciphertext, which is no whole number of blocks.
    const std::string plain = Pattern(100, 7);
    std::vector<unsigned char> good;
    ASSERT_TRUE(crypto.EncipherBuffer(plain.data(), plain.size(), good, true));

    struct Row {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
        const CWin32Crypto* decipherer;
        // Set where the form itself is broken: the length is wrong or the complement does not fit.
        // A wrong key can by chance produce a last block that looks like valid padding, so there
        // the test accepts success as long as the bytes differ.
        bool mustFail; // otherwise: failure or different bytes
    };
    const Row rows[] = {
        {"wrong pass phrase", [](std::vector<unsigned char>&) {}, &other, false},
        {"last byte changed", [](std::vector<unsigned char>& b) { b.back() ^= 1; }, &crypto, false},
        {"first ciphertext byte changed", [](std::vector<unsigned char>& b) { b[16] ^= 1; }, &crypto, false},
        {"one byte short", [](std::vector<unsigned char>& b) { b.pop_back(); }, &crypto, true},
        {"header complement broken", [](std::vector<unsigned char>& b) { b[9] ^= 1; }, &crypto, true},
        {"header only", [](std::vector<unsigned char>& b) { b.resize(16); }, &crypto, true},
        {"shorter than a header", [](std::vector<unsigned char>& b) { b.resize(5); }, &crypto, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row damages a fresh copy, so the changes do not add up.
        std::vector<unsigned char> damaged = good;
        row.damage(damaged);
        std::vector<unsigned char> out;
        const bool deciphered = row.decipherer->DecipherBuffer(damaged.data(), damaged.size(), out, true);
        EXPECT_TRUE(!row.mustFail || !deciphered);
        EXPECT_TRUE(!deciphered || Text(out) != plain);
        // A failed call leaves nothing in out that a caller could take for plain text.
        EXPECT_TRUE(deciphered || out.empty());
    }
}

TEST(Win32Crypto, DecipherFileFromBadSourceKeepsTheDestination)
{
    CTempFolder folder;
    CWin32Crypto crypto;
    CWin32Crypto other;
    ASSERT_TRUE(crypto.SetPassPhrase(kPassPhrase));
    ASSERT_TRUE(other.SetPassPhrase("another pass phrase"));
    // Contents and pass phrases are fixed and the cipher adds nothing random, so the wrong-key
    // case below has the same outcome on each run, although padding could in principle look valid
    // by chance.
    const std::string plain = folder.Write("plain.txt", Pattern(5000, 3));
    ASSERT_TRUE(other.EncipherFile(plain, folder.File("other_key.bin")));
    const std::string enciphered = CTempFolder::Read(folder.File("other_key.bin"));
    folder.Write("not_protected.txt", "just some text, longer than a header");
    folder.Write("header_only.bin", enciphered.substr(0, 16));
    // 5000 bytes encipher to 5008 behind the header; cutting 3 leaves 5005, not a multiple of 8.
    // The header itself is intact, so the fault lies in the data behind it.
    folder.Write("truncated.bin", enciphered.substr(0, enciphered.size() - 3));

    const char* sources[] = {"not_protected.txt", "header_only.bin", "truncated.bin", "other_key.bin",
                             "missing.bin"};
    // One destination serves all sources. It must keep its content each time, so the new text may
    // replace it only once deciphering has succeeded.
    const std::string destination = folder.Write("destination.txt", "previous content");
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(crypto.DecipherFile(folder.File(source), destination));
        EXPECT_EQ(CTempFolder::Read(destination), "previous content");
    }
    EXPECT_EQ(FileNames(folder.Path()),
              (std::set<std::string>{"plain.txt", "other_key.bin", "not_protected.txt", "header_only.bin",
                                     "truncated.bin", "destination.txt"}));
}

// A write that fails half way (here: the file size limit, as on a full disk) keeps the old content
// and leaves no temporary file.
TEST(Win32Crypto, FailedWriteKeepsTheOldFile)
{
    CTempFolder folder;
    CWin32Crypto crypto;
    ASSERT_TRUE(crypto.SetPassPhrase(kPassPhrase));
    // One mebibyte is far over the 8192 bytes allowed in the child, so writing begins and then
    // breaks off.
    const std::string plain = Pattern(1 << 20, 11);
    const std::string plainFile = folder.Write("plain.bin", plain);
    // Made here in the parent, where no limit applies, so that the deciphering row has a sound
    // source.
    ASSERT_TRUE(crypto.EncipherFile(plainFile, folder.File("protected.bin")));
    const std::string destination = folder.Write("destination.bin", "previous content");

    struct Row {
        const char* what;
        std::function<bool()> operation;
    };
    const Row rows[] = {
        {"encipher in place", [&] { return crypto.EncipherFile(plainFile, plainFile); }},
        {"encipher over a file", [&] { return crypto.EncipherFile(plainFile, destination); }},
        {"encipher to a new file", [&] { return crypto.EncipherFile(plainFile, folder.File("new.bin")); }},
        {"decipher over a file",
         [&] { return crypto.DecipherFile(folder.File("protected.bin"), destination); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string printed;
        // 1 means the operation returned false. 0 would be a success, and -1 a child that crashed
        // or was killed.
        EXPECT_EQ(RunWithFileSizeLimit(row.operation, printed), 1);
        // The whole output is compared, so the error must be printed exactly once, with the errno
        // of the failed write.
        EXPECT_EQ(printed, "Error writing to file: " + std::to_string(EFBIG) + "\n");
        // The child has its own memory but shares the file system, so the parent can check here
        // what the failed operation left behind.
        EXPECT_TRUE(CTempFolder::Read(plainFile) == plain);
        EXPECT_EQ(CTempFolder::Read(destination), "previous content");
        EXPECT_EQ(FileNames(folder.Path()),
                  (std::set<std::string>{"plain.bin", "protected.bin", "destination.bin"}));
    }
}

// The ciphertext after the header is exactly what the openssl command line makes of the file with
// the MD5 of the pass phrase as key, and it reads it back.
TEST(Win32Crypto, OpensslCommandLineAgrees)
{
    CTempFolder folder;
    CWin32Crypto crypto;
    ASSERT_TRUE(crypto.SetPassPhrase(kPassPhrase));
    // 100003 bytes leave 3 over a whole block, so openssl has to agree on the padding too: the
    // body is 100008 bytes long.
    const std::string plain = Pattern(100003, 5);
    const std::string plainFile = folder.Write("plain.bin", plain);
    ASSERT_TRUE(crypto.EncipherFile(plainFile, folder.File("protected.bin")));
    // openssl knows nothing of the 16-byte header, so it gets the ciphertext without it.
    const std::string body =
        folder.Write("body.bin", CTempFolder::Read(folder.File("protected.bin")).substr(16));

    // The key is given as hexadecimal digits and used as it is, without openssl deriving one from
    // a password, and the initial vector is zero. OpenSSL 3 keeps RC2 in its legacy provider;
    // naming a provider stops the default one from loading by itself, so both are listed.
    const std::vector<std::string> cipher = {"openssl", "enc",       "-rc2-cbc",         "-K",
                                             kKeyHex,   "-iv",       "0000000000000000", "-provider",
                                             "legacy",  "-provider", "default"};
    std::vector<std::string> decipher = cipher;
    decipher.insert(decipher.end(), {"-d", "-in", body, "-out", folder.File("openssl-plain.bin")});
    std::string output;
    // An exit status of 0 is required before the files are compared; otherwise the program's own
    // output is shown.
    ASSERT_EQ(RunCommand(decipher, &output), 0) << output;
    EXPECT_TRUE(CTempFolder::Read(folder.File("openssl-plain.bin")) == plain);

    std::vector<std::string> encipher = cipher;
    encipher.insert(encipher.end(), {"-e", "-in", plainFile, "-out", folder.File("openssl-body.bin")});
    ASSERT_EQ(RunCommand(encipher, &output), 0) << output;
    // The other direction: from the same plain file openssl must produce the same ciphertext, byte
    // for byte, which also fixes the padding and the initial vector.
    EXPECT_TRUE(CTempFolder::Read(folder.File("openssl-body.bin")) == CTempFolder::Read(body));
}
