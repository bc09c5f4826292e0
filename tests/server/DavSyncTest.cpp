// A real CardDAV client (vdirsyncer) keeps a folder of vCards and an account's address book the
// same, while the desktop client writes through its envelopes.
#include "support/DavEndpoint.h"

#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

std::string Photo()
{
    std::string bytes = "\xFF\xD8\xFF\xE1";
    for (int i = 255; i >= 0; --i)
        bytes += static_cast<char>(i);
    return bytes + "\xFF\xD9";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A card's text with its folded lines joined again.
std::string Unfolded(std::string text)
{
    for (size_t at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n ", at))
        text.erase(at, 3);
    return text;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// One vdirsyncer pair: the account's address book and a local folder.
class CSyncedFolder {
public:
    CSyncedFolder(const std::string& baseUrl, const std::string& username, const std::string& password)
    {
        m_local = m_folder.File("local");
        WriteFile(m_folder.File("config"),
                  "[general]\nstatus_path = \"" + m_folder.File("status") +
                      "/\"\n\n[pair book]\na = \"local\"\nb = \"remote\"\n"
                      "collections = [\"from b\"]\n\n[storage local]\ntype = \"filesystem\"\n"
                      "path = \"" +
                      m_local +
                      "/\"\nfileext = \".vcf\"\n\n[storage remote]\ntype = "
                      "\"carddav\"\nurl = \"" +
                      baseUrl + "/dav/\"\nusername = \"" + username + "\"\npassword = \"" + password +
                      "\"\n");
    }

    // Runs a vdirsyncer command; its exit status, with what it printed in output.
    int Run(const std::string& command, std::string& output, const std::string& input = "")
    {
        return RunCommand({"sh", "-c", "vdirsyncer -c " + m_folder.File("config") + " " + command + " 2>&1"},
                          &output, input);
    }

    // Discovers the address book (creating the local folder) and syncs; false with the output.
    bool Sync(std::string& output)
    {
        if (!m_discovered) {
            if (Run("discover", output, "y\n") != 0)
                return false;
            m_discovered = true;
        }
        return Run("sync", output) == 0;
    }

    // The folder's cards: file name → text.
    std::map<std::string, std::string> Cards() const
    {
        std::map<std::string, std::string> cards;
        const std::string folder = m_local + "/contacts";
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return cards;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vcf") == 0)
                cards[name] = ReadFile(folder + "/" + name);
        }
        closedir(dir);
        return cards;
    }

    std::string CardFile(const std::string& name) const { return m_local + "/contacts/" + name; }

private:
    CTempFolder m_folder;
    std::string m_local;
    bool m_discovered = false;
};

TEST(DavSync, AFolderAndTheBookStayTheSameBothWays)
{
    CDavEndpoint dav;
    ASSERT_TRUE(dav.Ready()) << dav.Error();
    const std::string photo = Photo();
    dav.Insert(7, "ann-1", {{"firstName", "Anna"}, {"lastName", "Lind"}, {"mobile", "+46 70 111"}},
               base64::Encode(photo));
    dav.Insert(7, "ann-2", {{"firstName", "Олег"}, {"lastName", "Смирнов"}, {"email", "oleg@example.org"}});
    dav.Insert(7, "ann-3", {{"firstName", "राज"}, {"lastName", "शर्मा"}, {"company", "Shakti"}});
    dav.Insert(8, "bob-1", {{"firstName", "Bert"}, {"lastName", "Bobson"}});
    dav.Insert(8, "bob-2", {{"firstName", "Berit"}, {"lastName", "Bobsdottir"}});

    // The first sync brings every contact of the account, and only those, as vCards.
    CSyncedFolder ann(dav.BaseUrl(), "ann", CDavEndpoint::Accounts().at(7).second);
    std::string output;
    ASSERT_TRUE(ann.Sync(output)) << output;
    auto cards = ann.Cards();
    ASSERT_EQ(cards.size(), 3u) << output;
    EXPECT_NE(cards["ann-1.vcf"].find("FN:Anna Lind"), std::string::npos);
    EXPECT_NE(Unfolded(cards["ann-1.vcf"]).find("PHOTO;ENCODING=b;TYPE=JPEG:" + base64::Encode(photo)),
              std::string::npos);
    EXPECT_NE(cards["ann-2.vcf"].find("EMAIL;TYPE=home:oleg@example.org"), std::string::npos);
    EXPECT_NE(cards["ann-3.vcf"].find("N:शर्मा;राज;;;"), std::string::npos);

    // A card made in the folder becomes a contact of the account, fields and photo in place.
    WriteFile(ann.CardFile("phone-made.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-made\r\nFN:Pia Phone\r\nN:Phone;Pia;;;\r\n"
              "TEL;TYPE=cell:+1 555 0100\r\nEMAIL;TYPE=home:pia@example.org\r\nORG:Pocket Ltd\r\n"
              "ADR;TYPE=home:;;1 Main St;Springfield;;12345;USA\r\nPHOTO;ENCODING=b;TYPE=JPEG:" +
                  base64::Encode(photo) + "\r\nEND:VCARD\r\n");
    ASSERT_TRUE(ann.Sync(output)) << output;
    auto stored = dav.Stored(7);
    ASSERT_EQ(stored.count("phone-made"), 1u) << output;
    EXPECT_EQ(stored["phone-made"]["firstName"], "Pia");
    EXPECT_EQ(stored["phone-made"]["lastName"], "Phone");
    EXPECT_EQ(stored["phone-made"]["mobile"], "+1 555 0100");
    EXPECT_EQ(stored["phone-made"]["email"], "pia@example.org");
    EXPECT_EQ(stored["phone-made"]["company"], "Pocket Ltd");
    EXPECT_EQ(stored["phone-made"]["city"], "Springfield");
    EXPECT_EQ(stored["phone-made"]["user_image"], photo);
    EXPECT_EQ(dav.Stored(8).count("phone-made"), 0u);

    // An edit by the desktop client reaches the folder at the next sync.
    dav.Update(7, "ann-1", {{"firstName", "Annette"}, {"city", "Malmö"}});
    ASSERT_TRUE(ann.Sync(output)) << output;
    EXPECT_NE(ann.Cards()["ann-1.vcf"].find("FN:Annette Lind"), std::string::npos) << output;

    // A delete on either side reaches the other.
    ASSERT_EQ(unlink(ann.CardFile("ann-2.vcf").c_str()), 0);
    dav.Delete(7, "ann-3");
    ASSERT_TRUE(ann.Sync(output)) << output;
    stored = dav.Stored(7);
    EXPECT_EQ(stored.count("ann-2"), 0u) << output;
    EXPECT_EQ(ann.Cards().count("ann-3.vcf"), 0u) << output;
    EXPECT_EQ((std::set<std::string>{"ann-1", "phone-made"}), [&] {
        std::set<std::string> ids;
        for (const auto& contact : stored)
            ids.insert(contact.first);
        return ids;
    }());

    // An edit on both sides is a conflict the client reports; neither edit is lost.
    const std::string file = ann.CardFile("ann-1.vcf");
    std::string text = ReadFile(file);
    text.replace(text.find("FN:Annette Lind"), 15, "FN:Anouk Lind");
    text.replace(text.find(";Annette;"), 9, ";Anouk;");
    WriteFile(file, text);
    dav.Update(7, "ann-1", {{"firstName", "Annika"}});
    EXPECT_FALSE(ann.Sync(output));
    EXPECT_NE(output.find("onflict"), std::string::npos) << output;
    EXPECT_EQ(dav.Stored(7)["ann-1"]["firstName"], "Annika");
    EXPECT_NE(ReadFile(file).find("FN:Anouk Lind"), std::string::npos);

    // Another account's sync sees none of these cards.
    CSyncedFolder bob(dav.BaseUrl(), "bob", CDavEndpoint::Accounts().at(8).second);
    ASSERT_TRUE(bob.Sync(output)) << output;
    const auto bobs = bob.Cards();
    EXPECT_EQ(bobs.size(), 2u);
    EXPECT_EQ(bobs.count("bob-1.vcf") + bobs.count("bob-2.vcf"), 2u);

    // A wrong password gets nothing.
    CSyncedFolder intruder(dav.BaseUrl(), "ann", "guessed");
    EXPECT_FALSE(intruder.Sync(output));
    EXPECT_TRUE(intruder.Cards().empty());
}

} // namespace
