// The contact file readers (vCard and CSV) on arbitrary bytes, with small limits so that the
// limits themselves are reached: nothing crashes, every limit holds, and every contact read is
// written as a vCard 4.0 card and read back to the same values.
#include "FuzzSupport.h"
#include "contactio/ContactImport.h"
#include "contactio/ContactMapping.h"
#include "vcard/VCard.h"

// The input goes through the vCard reader with lowered limits, then through the contact import,
// and each imported contact makes a round trip through a written card.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    vcard::Limits limits;
    limits.fileBytes = 64 * 1024;
    limits.propertiesPerCard = 40;
    limits.lineBytes = 4096;
    const vcard::ReadResult cards = vcard::Read(text, limits);
    // A failure speaks for the whole file, so neither cards nor refused cards may come with it.
    if (!cards.failure.empty() && (!cards.cards.empty() || !cards.refused.empty()))
        fuzz::Fail("a file not read still gave cards");
    for (const vcard::Card& card : cards.cards) {
        // The limit itself is allowed: 40 properties pass, 41 fail.
        if (card.properties.size() > limits.propertiesPerCard)
            fuzz::Fail("a card beyond the property limit was read");
        for (const vcard::Property& property : card.properties)
            if (property.value.size() > limits.lineBytes || !vcard::ValidUtf8(property.value))
                fuzz::Fail("a value beyond the line limit, or not UTF-8, was read");
    }
    // The lowered limits are not handed to this call; it gets captions outside ASCII for two
    // columns instead.
    const contactio::ImportRead read =
        contactio::ReadContactFile(text, std::nullopt, {{"Prénom", "firstName"}, {"Фамилия", "lastName"}});
    for (const contactio::ImportedContact& contact : read.contacts) {
        if (contact.values.count("firstName") == 0 || contact.values.at("firstName").empty())
            fuzz::Fail("a contact without a first name was read");
        for (const contactio::ColumnLimit& limit : contactio::ImportedColumns()) {
            const auto found = contact.values.find(limit.column);
            // A column the contact lacks is fine; a present value may fill its column's limit
            // exactly, counted in bytes.
            if (found != contact.values.end() && found->second.size() > limit.bytes)
                fuzz::Fail("a value longer than its column was read");
        }
        if (contact.values.count("comp_web_LogPwd") && vcard::LooksLikeVCard(text))
            fuzz::Fail("a card filled the password column");
        const std::string card = contactio::CardFromContact(contact.values, contactio::CardVersion::V4);
        // One contact was written, so exactly one must come back; the count is checked before the
        // first element is used.
        const contactio::ImportRead again = contactio::ReadVCards(card);
        if (again.contacts.size() != 1)
            fuzz::Fail("a written card could not be read back");
        contactio::ContactValues expected = contact.values;
        // The web login name and password are left out of the expected values. Whole maps are
        // compared, so a lost or added column fails just as a changed value does.
        expected.erase("comp_web_Login_ID");
        expected.erase("comp_web_LogPwd");
        if (again.contacts[0].values != expected)
            fuzz::Fail("a written card read back to other values");
    }
    return 0;
}
