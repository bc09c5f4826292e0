#pragma once

#include "contactio/ContactMapping.h"

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bench {

// Contacts as a busy book holds them (names in Latin, Cyrillic and Devanagari, addresses, phones,
// notes with a line break, birthdays), one in ten with a 12 KB photo; the same for every seed.
inline std::vector<contactio::ContactValues> MakeContacts(size_t count, unsigned seed = 7)
{
    static const char* const first[] = {"Amelia", "Bruno", "Chiara", "Ольга",
                                        "Elena",  "अनन्या", "Greta",  "Hiroshi"};
    static const char* const last[] = {"Albers",  "Brennan", "Castillo", "Петрова",
                                       "Eriksen", "शर्मा",    "Gallo",    "Haddad"};
    std::mt19937 random(seed);
    std::vector<contactio::ContactValues> contacts;
    for (size_t i = 0; i < count; ++i) {
        contactio::ContactValues c;
        c["CLSID"] = "bench-" + std::to_string(i);
        c["firstName"] = first[random() % 8];
        c["lastName"] = last[random() % 8];
        c["street"] = std::to_string(1 + random() % 200) + " Harbour Road";
        c["postalCode"] = std::to_string(1000 + random() % 9000);
        c["city"] = "Lisbon";
        c["mobile"] = "+351 9" + std::to_string(10000000 + random() % 89999999);
        c["email"] = "contact" + std::to_string(i) + "@example.org";
        c["company"] = "Kestrel Freight";
        c["comp_job_title"] = "Engineer";
        c["Notes"] = "Met at the fair; asked about rates,\nthen about dates.";
        c["birthday"] = "19" + std::to_string(50 + random() % 50) + "-0" + std::to_string(1 + random() % 9) +
                        "-1" + std::to_string(random() % 9) + " 00:00:00";
        if (i % 10 == 0) {
            // A photo-sized JPEG stand-in: the markers and 12 KB of bytes.
            std::string photo = "\xFF\xD8\xFF\xE0";
            for (int b = 0; b < 12000; ++b)
                photo += static_cast<char>(random());
            c["user_image"] = photo + "\xFF\xD9";
        }
        contacts.push_back(std::move(c));
    }
    return contacts;
}

// The contacts as one vCard file.
inline std::string CardsText(const std::vector<contactio::ContactValues>& contacts,
                             contactio::CardVersion version)
{
    std::string cards;
    for (const contactio::ContactValues& contact : contacts)
        cards += contactio::CardFromContact(contact, version);
    return cards;
}

// Writes the text to the file; false when it cannot.
inline bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

} // namespace bench
