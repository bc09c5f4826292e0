#pragma once

#include "vcard/VCard.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Contacts in and out of the formats other address books speak: one mapping between the contact
// table's columns and vCard properties, used by import and export alike, by the client and by the
// endpoint's administration commands. Plain C++: no toolkit, no network, no database.
namespace contactio {

// A contact as column name → value (the contact table's names); user_image holds the JPEG bytes.
using ContactValues = std::map<std::string, std::string>;

// The text columns a contact file may fill, in table order, with the most bytes each may hold.
struct ColumnLimit {
    const char* column;
    size_t bytes;
};
const std::vector<ColumnLimit>& ImportedColumns();
// The most bytes of a photo (the table's photo column).
constexpr size_t kPhotoBytes = 16777215;

// The first line of what Notes gets for the parts of a card or row that no column holds.
constexpr const char* kAlsoInCardLine = "Also in the imported card:";

enum class CardVersion { V3, V4 };

// One contact as a vCard (BEGIN to END, CRLF line ends). The web login and its password are never
// written: a file that travels must not carry a password.
std::string CardFromContact(const ContactValues& contact, CardVersion version);

// A contact read from a file, with the line it starts on.
struct ImportedContact {
    ContactValues values;  // CLSID holds the card's UID (without "urn:uuid:") when it has one
    size_t line = 0;
};

// What a contact file gave: the contacts read whole, the cards or rows refused whole, and why the
// file as a whole was not read (then nothing else is set).
struct ImportRead {
    std::vector<ImportedContact> contacts;
    std::vector<vcard::Refusal> refused;
    std::string failure;
};

// Maps a card to a contact; false with the reason when the card cannot be stored whole (a value
// longer than its column, a photo too large, no name at all).
bool ContactFromCard(const vcard::Card& card, ContactValues& contact, std::string& reason);

// Every card of a vCard file.
ImportRead ReadVCards(std::string_view text, const vcard::Limits& limits = vcard::Limits());

// Checks a mapped contact against the columns' sizes and fills the first name when only other
// names are given (the table needs one); false with the reason otherwise. Line breaks become line
// feeds, as the program writes them.
bool FitContact(ContactValues& contact, std::string& reason);

// A birthday as the table stores it ("YYYY-MM-DD HH:MM:SS") from the forms files use: "YYYY-MM-DD",
// "YYYYMMDD", either with a time ("T10:20:30", "T102030", a zone is dropped), or the stored form
// itself, or "DD.MM.YYYY" / "MM/DD/YYYY" as spreadsheets write them. Empty when it is none of these.
std::string StoredBirthday(std::string_view text);

// The text without blanks and line breaks at either end.
std::string TrimmedText(std::string_view text);
// ASCII letters in lower case, every other byte as it is.
std::string LowerText(std::string_view text);
// The value of a column; empty when the contact has none.
std::string ValueOf(const ContactValues& contact, const std::string& column);
// Whether the bytes start as a JPEG file does.
bool IsJpeg(const std::string& bytes);

// The table's birthday in a card: a date alone when its time is 00:00:00.
std::string CardBirthday(std::string_view stored, CardVersion version);

} // namespace contactio
