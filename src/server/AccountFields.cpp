/*
 * Checks and prints account text and converts user configurations on either side of the text
 * cipher. One UTF-8 decoder serves both the registration check and the administration output, so
 * the two agree on what a character, a control character and a malformed byte are. The
 * configuration part deciphers a stored document, copies the few members a client needs before
 * login into a new document, and enciphers that for the same user. It also writes the plain
 * document of a new account, in the shape the reduction reads. There is no state between calls.
 */
#include "server/AccountFields.h"

#include "config/JsonNesting.h"
#include "platform/Hex.h"
#include "security/Cipher.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <utility>

namespace server {
namespace {

// Lies above 0x10FFFF, so no decoded character can equal it. It is neither control nor space to
// the tests below.
constexpr uint32_t kNotUtf8 = 0xFFFFFFFF;

// The code point that starts at text[at], and its length in bytes; kNotUtf8 and one byte for a
// byte that starts no well-formed sequence.
uint32_t NextCodePoint(const std::string& text, size_t at, size_t& length)
{
    // Plain char may be signed; the masks and comparisons below need values from 0 to 255.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    // Set before any test, so that a failing return consumes one byte and the caller goes on with
    // the next.
    length = 1;
    if (first < 0x80)
        return first;
    size_t more = 0;
    // The smallest code point that needs this many bytes. C0 AF would decode to 0x2F, below 0x80,
    // and is refused as an overlong form.
    uint32_t point = 0, least = 0;
    if ((first & 0xE0) == 0xC0) {
        more = 1, point = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        more = 2, point = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        more = 3, point = first & 0x07, least = 0x10000;
    } else {
        return kNotUtf8;
    }
    // The last continuation byte must lie inside the text: with 3 bytes, a three-byte lead at
    // index 1 would need index 3.
    if (at + more >= text.size())
        return kNotUtf8;
    for (size_t i = 1; i <= more; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return kNotUtf8;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 << 6 | 0x29 =
        // 0xE9.
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and the surrogates, which UTF-8 does not
    // encode.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return kNotUtf8;
    length = more + 1;
    return point;
}

bool IsControl(uint32_t point)
{
    // Applies to decoded points: C2 85 is the control U+0085, while a lone byte 85 is malformed
    // and does not match.
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

bool IsSpace(uint32_t point)
{
    // Tab and line breaks are missing here because IsControl covers them, and CheckAccountField
    // tests that first.
    return point == ' ' || point == 0xA0 || point == 0x1680 || (point >= 0x2000 && point <= 0x200A) ||
           point == 0x2028 || point == 0x2029 || point == 0x202F || point == 0x205F || point == 0x3000 ||
           point == 0xFEFF;
}

// Written by NewAccountConfiguration and compared, case included, by ReducedEntry; both must use
// the same text for the language list to survive the reduction.
const char kOurApplication[] = "3feeb4f4-dd36-4877-83aa-cad73ec35a28";
const char kAddressBookTab[] = "a161c378-dd04-4e0a-8e6c-b09df2560057";
const char kFileVersionsTab[] = "6360c9de-ff50-4a54-9553-7c32e3e64074";

// An application entry with only what the login window reads.
rapidjson::Value ReducedEntry(const rapidjson::Value& entry, rapidjson::Document::AllocatorType& allocator)
{
    // Values are copied with the target's allocator, which leaves the source entry intact. The
    // member names are literals and can be referenced without a copy.
    rapidjson::Value reduced(rapidjson::kObjectType);
    for (const char* name : {"APP_UUID", "APP_SERVER_FOLDER"}) {
        const auto found = entry.FindMember(name);
        if (found != entry.MemberEnd())
            reduced.AddMember(rapidjson::StringRef(name), rapidjson::Value(found->value, allocator), allocator);
    }
    const auto uuid = entry.FindMember("APP_UUID");
    const auto languages = entry.FindMember("APPLANGUAGE");
    // The type is tested before GetString, which requires a string value. Entries of other
    // applications lose their language lists here.
    if (uuid != entry.MemberEnd() && uuid->value.IsString() && uuid->value.GetString() == std::string(kOurApplication) &&
        languages != entry.MemberEnd())
        reduced.AddMember("APPLANGUAGE", rapidjson::Value(languages->value, allocator), allocator);
    return reduced;
}

} // namespace

bool CheckAccountField(const std::string& field, const std::string& value, long long maxCharacters,
                       std::string& reason)
{
    // Counts code points, not bytes, and a malformed byte counts as one. An empty value skips the
    // loop and the white space test.
    long long characters = 0;
    uint32_t first = 0, last = 0;
    for (size_t at = 0; at < value.size();) {
        size_t length = 1;
        const uint32_t point = NextCodePoint(value, at, length);
        if (IsControl(point)) {
            reason = field + " must not hold control characters";
            return false;
        }
        if (characters++ == 0)
            first = point;
        last = point;
        at += length;
    }
    if (characters > 0 && (IsSpace(first) || IsSpace(last))) {
        reason = field + " must not begin or end with white space";
        return false;
    }
    if (characters > maxCharacters) {
        reason = field + " takes at most " + std::to_string(maxCharacters) + " characters";
        return false;
    }
    return true;
}

std::string PrintableField(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        const uint32_t point = NextCodePoint(text, at, length);
        // The backslash is escaped too, so that a literal \x0a in a value cannot be mistaken for
        // an escaped line feed.
        if (point == kNotUtf8 || IsControl(point) || point == '\\') {
            // Escapes byte by byte: U+0085 gives two escapes, one for C2 and one for 85.
            for (size_t i = 0; i < length; ++i)
                out += "\\x" + hex::LowerText(&text[at + i], 1);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

std::string PreLoginConfiguration(const std::string& enciphered, uint64_t userId)
{
    const auto low = static_cast<uint32_t>(userId & 0xFFFFFFFFu);
    const auto high = static_cast<uint32_t>(userId >> 32);
    std::string plain, error;
    // The nesting check must come before the parse, because RapidJSON's default parser recurses
    // for each level. The error texts are dropped; the caller sees only an empty result.
    if (enciphered.empty() || !Cipher::GetInstance()->DecryptForUser(enciphered, low, high, true, plain, error) ||
        !config::CheckJsonNesting(plain, error))
        return std::string();
    rapidjson::Document document;
    document.Parse(plain.c_str(), plain.size());
    if (document.HasParseError() || !document.IsObject())
        return std::string();
    // The shape the login window walks: members of the root holding application entries, as an
    // array or as an object of entries.
    rapidjson::Document reduced(rapidjson::kObjectType);
    auto& allocator = reduced.GetAllocator();
    // Root members that are neither array nor object are dropped:
    // {"Applications":[{"APP_UUID":"a","TABS":[]}],"Version":1} becomes
    // {"Applications":[{"APP_UUID":"a"}]}.
    for (const auto& member : document.GetObject()) {
        if (member.value.IsArray()) {
            rapidjson::Value entries(rapidjson::kArrayType);
            for (const auto& entry : member.value.GetArray())
                if (entry.IsObject())
                    entries.PushBack(ReducedEntry(entry, allocator), allocator);
            reduced.AddMember(rapidjson::Value(member.name, allocator), entries, allocator);
        } else if (member.value.IsObject()) {
            // Entries keep their names here. Only nested objects count as entries, so an object
            // with nothing but strings in it comes out empty.
            rapidjson::Value entries(rapidjson::kObjectType);
            for (const auto& entry : member.value.GetObject())
                if (entry.value.IsObject())
                    entries.AddMember(rapidjson::Value(entry.name, allocator), ReducedEntry(entry.value, allocator),
                                      allocator);
            reduced.AddMember(rapidjson::Value(member.name, allocator), entries, allocator);
        }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    reduced.Accept(writer);
    return Cipher::GetInstance()->EncryptForUser(std::string(buffer.GetString(), buffer.GetSize()), low, high);
}

// The shape of the documents that set-user-config stores, which the client's walk reads.
std::string NewAccountConfiguration(const std::string& fileLocation, bool languageList)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Passes the length explicitly, so a value is written whole; the writer does the JSON
    // escaping.
    const auto member = [&writer](const char* name, const std::string& value) {
        writer.Key(name);
        writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    };
    writer.StartObject();
    writer.Key("Applications");
    writer.StartArray();
    writer.StartObject();
    member("APP_UUID", kOurApplication);
    member("APP_SERVER_FOLDER", fileLocation);
    writer.Key("APPLANGUAGE");
    // The array is written even without a language list, and then stays empty.
    writer.StartArray();
    if (languageList) {
        writer.StartObject();
        member("Localfolder", std::string("Window_apps_database\\") + kLanguageListFolder);
        member("Remotefolder", kLanguageListFolder);
        member("RemotefileName", kLanguageListFile);
        member("LocalfileName", kLanguageListFile);
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("TABS");
    writer.StartArray();
    // Each pair holds a tab and its initial state.
    for (const auto& [tab, active] : {std::pair<const char*, const char*>{kAddressBookTab, "YES"},
                                      std::pair<const char*, const char*>{kFileVersionsTab, "NO"}}) {
        writer.StartObject();
        member("TAB_UUID", tab);
        member("TAB_ACTIVE", active);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace server
