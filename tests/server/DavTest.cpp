// The endpoint's address book service (CardDAV) by raw requests: who reaches what, preconditions,
// refused bodies, cards and their tags, sync tokens, searches.
#include "server/DavXml.h"
#include "server/History.h"
#include "support/DavEndpoint.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// A JPEG as far as its start and end go, with every byte value between.
std::string Photo()
{
    // The photo has 4 + 512 + 2 = 518 bytes. That is no multiple of three, so its base64 text ends
    // in padding, and this is covered too.
    std::string bytes = "\xFF\xD8\xFF\xE0";
    // Each byte value occurs twice, zero, carriage return and line feed among them, so a photo
    // that was cut at a zero or had its line ends converted would not compare equal.
    for (int i = 0; i < 512; ++i)
        bytes += static_cast<char>(i & 0xFF);
    return bytes + "\xFF\xD9";
}

// N puts the family name first and FN the given name: "Ann", "Own" give "FN:Ann Own" and
// "N:Own;Ann;;;". The extra text must be whole lines, each with its own line end, because
// END:VCARD follows it directly.
std::string CardText(const std::string& uid, const std::string& given, const std::string& family,
                     const std::string& extra = "")
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + " " + family + "\r\nN:" + family +
           ";" + given + ";;;\r\n" + extra + "END:VCARD\r\n";
}

const HttpHeaders kVCard = {{"Content-Type", "text/vcard; charset=utf-8"}};

// The headers are taken by value, so the shared kVCard stays as it is. The new header is appended
// and replaces nothing: a name already in the list would be sent twice.
HttpHeaders With(HttpHeaders headers, const std::string& name, const std::string& value)
{
    headers.emplace_back(name, value);
    return headers;
}

// Asking for the tag alone keeps the answers small; it is enough where a test looks at the status.
const char kPropfindEtags[] =
    "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><getetag/></prop></propfind>";

// An empty token asks for a first sync that lists the whole book; a token from an earlier answer
// asks for what changed since. The token goes into the XML unescaped, so it must not contain
// markup. With data set, the cards come along with their tags.
std::string SyncBody(const std::string& token, bool data = false)
{
    return "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\" "
           "xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
           "<d:sync-token>" +
           token + "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/>" +
           (data ? "<c:address-data/>" : "") + "</d:prop></d:sync-collection>";
}

// The 14 is the length of the opening tag, which is matched with the prefix "d:" that the service
// writes. Without a token the result is empty, and SyncBody would turn that into a first sync, so
// callers that go on with the token check the status or compare the result.
std::string TokenOf(const std::string& multistatus)
{
    const size_t start = multistatus.find("<d:sync-token>");
    const size_t end = multistatus.find("</d:sync-token>");
    return start == std::string::npos || end == std::string::npos
               ? std::string()
               : multistatus.substr(start + 14, end - start - 14);
}

// The parameter names the database backend, and each test starts its own endpoint on it, so
// accounts, cards and sync tokens do not carry over between tests.
class DavTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        m_endpoint = std::make_unique<CDavEndpoint>(GetParam());
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use
        // m_endpoint without checking it again.
        ASSERT_TRUE(m_endpoint->Ready()) << m_endpoint->Error();
    }
    std::unique_ptr<CDavEndpoint> m_endpoint;
};

// Every way a request could reach another account's cards, and the preconditions and bounds of
// the service, as raw requests with the status each must get; nothing refused is stored.
TEST_P(DavTest, RawRequestsReachOnlyTheAccountsOwnCards)
{
    CDavEndpoint& dav = *m_endpoint;
    // The card is stored without the address book service. Its last name and the end of its number
    // serve as markers, which are looked for in the answers given to the other account.
    dav.Insert(8, "bob-card", {{"firstName", "Bobby"}, {"lastName", "Secret"}, {"mobile", "+1 555 0199"}});
    const HttpAnswer put =
        dav.Dav(7, "PUT", dav.Card(7, "ann-card"), CardText("ann-card", "Ann", "Own"), kVCard);
    ASSERT_EQ(put.status, 201) << put.body;
    // The tag has to be the current one: the weak tag case below puts W/ before it, and would
    // prove nothing with a tag that was already out of date.
    const std::string etag = dav.Dav(7, "GET", dav.Card(7, "ann-card")).Header("ETag");
    ASSERT_FALSE(etag.empty());

    const std::string bobBook = "/dav/addressbooks/bob/contacts/";
    // Three ways to name the same foreign card: by its owner's path, by its identifier under the
    // own book, and by a full address with the account name in other letters.
    const std::string multigetBob =
        "<?xml version=\"1.0\"?><c:addressbook-multiget xmlns:d=\"DAV:\" "
        "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/><c:address-data/>"
        "</d:prop><d:href>/dav/addressbooks/bob/contacts/bob-card.vcf</d:href>"
        "<d:href>/dav/addressbooks/ann/contacts/bob-card.vcf</d:href>"
        "<d:href>http://elsewhere/dav/addressbooks/BOB/contacts/bob-card.vcf</d:href>"
        "</c:addressbook-multiget>";
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "<prop xmlns=\"DAV:\">";
    std::string manyHrefs =
        "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">";
    // The names all differ, so the request cannot shrink by dropping repeats before the names are
    // counted.
    for (int i = 0; i < 50001; ++i)
        manyHrefs += "<d:href>/dav/addressbooks/ann/contacts/x" + std::to_string(i) + ".vcf</d:href>";
    manyHrefs += "</c:addressbook-multiget>";
    // The second entity is made of four uses of the first. The document is otherwise a plausible
    // PROPFIND, so the 400 expected for it comes from the declarations.
    const std::string entities =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
        "\"&lol;&lol;&lol;&lol;\">]><propfind xmlns=\"DAV:\"><prop><displayname>&lol2;"
        "</displayname></prop></propfind>";
    // Here the entity stands for a file on the server's disk. The request must end in 400 and not
    // in an answer with the file's text as a display name.
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<propfind xmlns=\"DAV:\"><prop><displayname>&e;</displayname></prop></propfind>";
    const HttpHeaders depth1 = {{"Depth", "1"}};

    // In "as", 0 means that the request is sent without a login; other values are the account
    // number whose login is used.
    struct Case {
        const char* what;
        unsigned as;
        std::string method, path, body;
        HttpHeaders headers;
        int status;
    };
    // A foreign card asked for through the own book gives 404, the same as a card that does not
    // exist, while writing to that name gives 409, because the identifier is in use. The cases run
    // in order on one endpoint, and those with tags rely on ann-card not having been changed by an
    // earlier one.
    const std::vector<Case> cases = {
        {"another's book", 7, "PROPFIND", bobBook, kPropfindEtags, depth1, 403},
        {"another's book, name in other case", 7, "PROPFIND", "/dav/addressbooks/BOB/contacts",
         kPropfindEtags, depth1, 403},
        {"another's card", 7, "GET", bobBook + "bob-card.vcf", "", {}, 403},
        {"another's principal", 7, "PROPFIND", "/dav/principals/bob/", kPropfindEtags, {{"Depth", "0"}}, 403},
        {"another's home", 7, "PROPFIND", "/dav/addressbooks/bob/", kPropfindEtags, depth1, 403},
        {"another's card through the own book", 7, "GET", dav.Card(7, "bob-card"), "", {}, 404},
        {"another's card deleted through the own book", 7, "DELETE", dav.Card(7, "bob-card"), "", {}, 404},
        {"another's card replaced through the own book", 7, "PUT", dav.Card(7, "bob-card"),
         CardText("bob-card", "Taken", "Over"), kVCard, 409},
        {"another's card by a path with dots",
         7,
         "GET",
         "/dav/addressbooks/ann/../bob/contacts/bob-card.vcf",
         "",
         {},
         404},
        {"no password", 0, "PROPFIND", dav.Book(7), kPropfindEtags, depth1, 401},
        {"stale If-Match on PUT", 7, "PUT", dav.Card(7, "ann-card"), CardText("ann-card", "Ann", "Stale"),
         With(kVCard, "If-Match", "\"999999\""), 412},
        {"weak tag on PUT", 7, "PUT", dav.Card(7, "ann-card"), CardText("ann-card", "Ann", "Weak"),
         With(kVCard, "If-Match", "W/" + etag), 412},
        {"If-None-Match * on an existing card", 7, "PUT", dav.Card(7, "ann-card"),
         CardText("ann-card", "Ann", "Again"), With(kVCard, "If-None-Match", "*"), 412},
        {"If-Match on a card that is not there", 7, "PUT", dav.Card(7, "nobody"),
         CardText("nobody", "No", "Body"), With(kVCard, "If-Match", etag), 412},
        {"stale If-Match on DELETE", 7, "DELETE", dav.Card(7, "ann-card"), "", {{"If-Match", "\"1\""}}, 412},
        {"garbage as a card", 7, "PUT", dav.Card(7, "garbage"), "this is not a card\r\n", kVCard, 400},
        {"two cards in one", 7, "PUT", dav.Card(7, "two"),
         CardText("two", "A", "B") + CardText("two", "C", "D"), kVCard, 400},
        {"a card whose UID is not its name", 7, "PUT", dav.Card(7, "name-one"),
         CardText("uid-two", "Un", "Like"), kVCard, 400},
        {"a card without any name", 7, "PUT", dav.Card(7, "nameless"),
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nameless\r\nEND:VCARD\r\n", kVCard, 400},
        {"JSON as a card",
         7,
         "PUT",
         dav.Card(7, "json"),
         "{\"fn\": \"x\"}",
         {{"Content-Type", "application/json"}},
         415},
        {"Depth infinity", 7, "PROPFIND", dav.Book(7), kPropfindEtags, {{"Depth", "infinity"}}, 403},
        {"no Depth (infinity)", 7, "PROPFIND", dav.Book(7), kPropfindEtags, {}, 403},
        {"entities", 7, "PROPFIND", dav.Book(7), entities, {{"Depth", "0"}}, 400},
        {"an external entity", 7, "PROPFIND", dav.Book(7), external, {{"Depth", "0"}}, 400},
        {"deep nesting", 7, "PROPFIND", dav.Book(7), deep, {{"Depth", "0"}}, 400},
        {"not XML", 7, "REPORT", dav.Book(7), "<<<", {}, 400},
        {"a body past the XML limit",
         7,
         "PROPFIND",
         dav.Book(7),
         "<propfind xmlns=\"DAV:\"><!--" + std::string(9 * 1024 * 1024, 'x') + "--><allprop/></propfind>",
         {{"Depth", "0"}},
         400},
        {"too many multiget hrefs", 7, "REPORT", dav.Book(7), manyHrefs, {}, 413},
        {"an unknown report", 7, "REPORT", dav.Book(7), "<x:free-busy xmlns:x=\"DAV:\"/>", {}, 403},
        {"a second address book", 7, "MKCOL", dav.Book(7) + "more/", "", {}, 403},
        {"deleting the address book", 7, "DELETE", dav.Book(7), "", {}, 403},
        {"a name that is no card", 7, "GET", dav.Book(7) + "readme.txt", "", {}, 404},
    };
    for (const Case& c : cases) {
        HttpAnswer answer = c.as == 0 ? HttpRequest(dav.Port(), c.method, c.path, c.body, c.headers)
                                      : dav.Dav(c.as, c.method, c.path, c.body, c.headers);
        // EXPECT lets the remaining cases run after a failure, and the body is cut to 300
        // characters to keep the message readable.
        EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.body.substr(0, 300);
        // The markers are looked for in each answer whatever its status, so an error text that
        // quoted the foreign card would be caught too.
        EXPECT_EQ(answer.body.find("Secret"), std::string::npos) << c.what;
        EXPECT_EQ(answer.body.find("0199"), std::string::npos) << c.what;
        // HTTP requires a 401 to carry a challenge, and clients use it to decide how to log in.
        // The charset tells them to send names and passwords as UTF-8.
        if (c.status == 401) {
            EXPECT_EQ(answer.Header("WWW-Authenticate"),
                      "Basic realm=\"Orrindale contacts\", charset=\"UTF-8\"");
        }
    }

    // A body the endpoint would not take is refused by its declared length.
    const std::string huge =
        RawExchange(dav.Port(), "PUT " + dav.Card(7, "huge") +
                                    " HTTP/1.1\r\nHost: x\r\nContent-Type: text/vcard\r\n"
                                    "Content-Length: 17825792\r\n\r\nBEGIN:VCARD\r\n");
    // The declared length is 17 × 1024 × 1024 bytes, but just the first line of the body is sent.
    // The answer therefore has to come from the header alone; waiting for the rest would not
    // produce it. Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(huge.rfind("HTTP/1.1 413", 0), 0u) << huge.substr(0, 200);

    // Every href of another account is answered as missing: the multistatus carries no card.
    const HttpAnswer multiget = dav.Dav(7, "REPORT", dav.Book(7), multigetBob, {{"Depth", "1"}});
    // The request as a whole succeeds with 207; what became of each name is told by the status
    // inside its own entry.
    ASSERT_EQ(multiget.status, 207);
    for (const auto& entry : Responses(multiget.body))
        EXPECT_EQ(entry.second.status, 404) << entry.first;
    EXPECT_EQ(multiget.body.find("Secret"), std::string::npos) << multiget.body;

    // A card named many times in one multiget is answered once; a request naming too many
    // properties is refused.
    std::string repeated = "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
                           "<d:prop><c:address-data/></d:prop>";
    // The two spellings take turns, 150 times each, so one entry in the answer shows that repeats
    // are dropped and that the card's name is compared without regard to case.
    for (int i = 0; i < 300; ++i)
        repeated += "<d:href>" + dav.Card(7, i % 2 ? "ann-card" : "ANN-CARD") + "</d:href>";
    const HttpAnswer once = dav.Dav(7, "REPORT", dav.Book(7), repeated + "</c:addressbook-multiget>");
    EXPECT_EQ(Responses(once.body).size(), 1u);
    std::string manyProps = "<propfind xmlns=\"DAV:\" xmlns:x=\"urn:x\"><prop>";
    // The properties run from p0 to p100 and are unknown to the service. Unknown ones alone are no
    // error in WebDAV, so it is their number that leads to the 400.
    for (int i = 0; i < 101; ++i)
        manyProps += "<x:p" + std::to_string(i) + "/>";
    EXPECT_EQ(dav.Dav(7, "PROPFIND", dav.Book(7), manyProps + "</prop></propfind>", {{"Depth", "1"}}).status, 400);
    // HEAD gives the card's length without the card.
    const std::string head =
        RawExchange(dav.Port(), "HEAD " + dav.Card(7, "ann-card") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                "Authorization: " + CDavEndpoint::Basic("ann", "Ann-pass-7!")[0].second + "\r\n\r\n");
    // HEAD must announce the length that GET delivers. An empty GET body becomes "none", so that
    // the search below fails instead of accepting a length of 0.
    const std::string length = dav.Dav(7, "GET", dav.Card(7, "ann-card")).body.size() > 0
                                   ? std::to_string(dav.Dav(7, "GET", dav.Card(7, "ann-card")).body.size())
                                   : "none";
    // The line end belongs to the search: without it, a length of 51 would also match 512.
    EXPECT_NE(head.find("Content-Length: " + length + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("BEGIN:VCARD"), std::string::npos);

    // A wrong password and an unknown name get the same answer.
    const HttpAnswer wrong = HttpRequest(dav.Port(), "PROPFIND", dav.Book(7), kPropfindEtags,
                                         CDavEndpoint::Basic("ann", "not-it", {{"Depth", "0"}}));
    const HttpAnswer unknown = HttpRequest(dav.Port(), "PROPFIND", dav.Book(7), kPropfindEtags,
                                           CDavEndpoint::Basic("nobody-here", "not-it", {{"Depth", "0"}}));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    // Status and body are both equal, so the answer does not tell whether an account name exists.
    EXPECT_EQ(wrong.body, unknown.body);

    // Of all that, only ann's own card was stored, unchanged, and bob's card stands as it was.
    const auto ann = dav.Stored(7);
    // One card means that none of the refused writes left a row, such as the two cards in one, the
    // nameless one or the one whose UID differs from its name.
    ASSERT_EQ(ann.size(), 1u);
    EXPECT_EQ(ann.begin()->first, "ann-card");
    // The refused writes to this card carried the last names Stale, Weak and Again; any of them
    // here would mean that a precondition was answered but not obeyed.
    EXPECT_EQ(ann.at("ann-card").at("lastName"), "Own");
    const auto bob = dav.Stored(8);
    ASSERT_EQ(bob.size(), 1u);
    EXPECT_EQ(bob.at("bob-card").at("lastName"), "Secret");
}

// A card goes in with its photo, comes out as 3.0 or 4.0, and its tag changes with every write,
// the desktop client's too; sync tokens say what changed or went away, also after a restart; the
// client's counts see the service's writes at once.
TEST_P(DavTest, CardsTagsAndSyncTokensFollowEveryWrite)
{
    CDavEndpoint& dav = *m_endpoint;
    const std::string photo = Photo();
    const std::string card = CardText("zoe-1", "Зоя", "Петрова",
                                      "TEL;TYPE=cell:+7 912 000\r\nEMAIL;TYPE=home:zoe@example.org\r\n"
                                      "NICKNAME:Zo\r\nPHOTO;ENCODING=b;TYPE=JPEG:" +
                                          base64::Encode(photo) + "\r\n");
    // The query text is the same at each call, so an answer kept from an earlier call would show.
    // The body is compared as a whole, without reading the number out of it.
    auto count = [&] {
        const HttpAnswer answer =
            dav.Post("COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='7'");
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.body;
    };
    // This call has to come before the first PUT: it gives the endpoint the chance to keep a count
    // that the PUT then makes out of date.
    const std::string before = count();
    const HttpAnswer initial = dav.Dav(7, "REPORT", dav.Book(7), SyncBody(""));
    ASSERT_EQ(initial.status, 207) << initial.body;
    // The token of the still empty book is kept for later, when it must lead to everything written
    // from here on.
    const std::string emptyToken = TokenOf(initial.body);
    EXPECT_TRUE(Responses(initial.body).empty());

    const HttpAnswer created =
        dav.Dav(7, "PUT", dav.Card(7, "zoe-1"), card, With(kVCard, "If-None-Match", "*"));
    ASSERT_EQ(created.status, 201) << created.body;
    // A tag in the answer to a PUT tells the client that its own copy equals the stored card. It
    // must be absent here, so that the client fetches the card again.
    EXPECT_EQ(created.Header("ETag"), "") << "the card was changed in storing it (its nickname went to the note)";
    EXPECT_NE(count(), before) << "the count the client asks for is not kept across a write of the service";
    auto stored = dav.Stored(7);
    ASSERT_EQ(stored.count("zoe-1"), 1u);
    EXPECT_EQ(stored["zoe-1"]["firstName"], "Зоя");
    EXPECT_EQ(stored["zoe-1"]["mobile"], "+7 912 000");
    EXPECT_EQ(stored["zoe-1"]["user_image"], photo);
    EXPECT_EQ(stored["zoe-1"]["Notes"], "Also in the imported card:\nNICKNAME: Zo");

    // Read back in either version, with the photo.
    const HttpAnswer v3 = dav.Dav(7, "GET", dav.Card(7, "zoe-1"));
    ASSERT_EQ(v3.status, 200);
    // This tag is used twice: for the conditional GET, which leaves the card alone, and then for
    // the PUT that replaces it.
    const std::string firstTag = v3.Header("ETag");
    ASSERT_FALSE(firstTag.empty());
    EXPECT_NE(v3.body.find("VERSION:3.0"), std::string::npos);
    EXPECT_NE(v3.body.find("PHOTO;ENCODING=b;TYPE=JPEG:"), std::string::npos);
    const HttpAnswer v4 =
        dav.Dav(7, "GET", dav.Card(7, "zoe-1"), "", {{"Accept", "text/vcard; version=4.0"}});
    // The Accept header chooses the version; without one the card came as 3.0. The photo changes
    // its form with it, from an encoded property to a data URI.
    EXPECT_NE(v4.body.find("VERSION:4.0"), std::string::npos);
    EXPECT_NE(v4.body.find("PHOTO:data:image/jpeg;base64,"), std::string::npos);
    EXPECT_EQ(dav.Dav(7, "GET", dav.Card(7, "zoe-1"), "", {{"If-None-Match", firstTag}}).status, 304);

    // The card sent back as the phone would, with the note it got: the note does not grow.
    const HttpAnswer again =
        dav.Dav(7, "PUT", dav.Card(7, "zoe-1"),
                CardText("zoe-1", "Зоя", "Петрова",
                         "NOTE:Also in the imported card:\\nNICKNAME: Zo\r\nNICKNAME:Zo\r\n"),
                With(kVCard, "If-Match", firstTag));
    // The doubled backslash in the source sends a backslash and an n, the vCard way to write a
    // line break inside a value. The nickname arrives both in the note and as a property, and must
    // be recognised as already noted.
    ASSERT_EQ(again.status, 204) << again.body;
    EXPECT_EQ(dav.Stored(7)["zoe-1"]["Notes"], "Also in the imported card:\nNICKNAME: Zo");

    // The card sent back exactly as it is served is stored as sent: its new tag is answered.
    const HttpAnswer served = dav.Dav(7, "GET", dav.Card(7, "zoe-1"));
    // The served card holds nothing that would have to be moved to the note, so it can be stored
    // exactly as sent. This is the counterpart of the first PUT, which got no tag.
    const HttpAnswer unchanged = dav.Dav(7, "PUT", dav.Card(7, "zoe-1"), served.body,
                                         With(kVCard, "If-Match", served.Header("ETag")));
    ASSERT_EQ(unchanged.status, 204) << unchanged.body;
    const std::string secondTag = unchanged.Header("ETag");
    EXPECT_NE(secondTag, "");
    EXPECT_NE(secondTag, firstTag);
    // The tag from the PUT has to be the one a later GET gives; otherwise the client's next
    // If-Match would fail with 412 although nobody else wrote.
    EXPECT_EQ(dav.Dav(7, "GET", dav.Card(7, "zoe-1")).Header("ETag"), secondTag);

    // The desktop client's edit changes the tag, keeps what a card never carries, and the sync
    // from the first token reports the card with its new tag.
    dav.Update(7, "zoe-1", {{"city", "Perm"}, {"comp_web_LogPwd", "web-secret"}});
    const HttpAnswer synced = dav.Dav(7, "REPORT", dav.Book(7), SyncBody(emptyToken, true));
    ASSERT_EQ(synced.status, 207);
    const auto changes = Responses(synced.body);
    // Four writes have happened since that token, three PUTs and this edit, yet there is one
    // entry: a sync reports the present state of a card and not each step to it.
    ASSERT_EQ(changes.size(), 1u) << synced.body;
    const DavEntry& changed = changes.at(dav.Card(7, "zoe-1"));
    EXPECT_NE(changed.etag, secondTag);
    // The address has seven parts, of which the city is the fourth, so three semicolons stand
    // before Perm and three after it.
    EXPECT_NE(changed.data.find("ADR;TYPE=home:;;;Perm;;;"), std::string::npos) << changed.data;
    EXPECT_EQ(changed.data.find("web-secret"), std::string::npos);
    const std::string afterEdit = TokenOf(synced.body);

    // A card's own write through the service leaves the columns no card carries as they were.
    const HttpAnswer phoneEdit = dav.Dav(7, "PUT", dav.Card(7, "zoe-1"), CardText("zoe-1", "Zoya", "Petrova"),
                                         With(kVCard, "If-Match", changed.etag));
    ASSERT_EQ(phoneEdit.status, 204) << phoneEdit.body;
    EXPECT_EQ(dav.Stored(7)["zoe-1"]["comp_web_LogPwd"], "web-secret");

    // Nothing changed since: no response, the same token; the token lives on after a restart, and
    // a deletion by the desktop client is reported as gone.
    const std::string current = TokenOf(dav.Dav(7, "REPORT", dav.Book(7), SyncBody(afterEdit)).body);
    const HttpAnswer quiet = dav.Dav(7, "REPORT", dav.Book(7), SyncBody(current));
    EXPECT_TRUE(Responses(quiet.body).empty()) << quiet.body;
    // The token stays the same while nothing happens, so asking does not itself count as a change.
    EXPECT_EQ(TokenOf(quiet.body), current);
    dav.Restart();
    // A token kept only in the endpoint's memory would be refused or report the book anew here,
    // and clients would have to fetch everything again.
    EXPECT_TRUE(Responses(dav.Dav(7, "REPORT", dav.Book(7), SyncBody(current)).body).empty());
    dav.Delete(7, "zoe-1");
    // The row is gone, so the deletion must have been recorded beside it. The sync reports it as
    // an entry with status 404, which tells the client to remove its copy.
    const auto gone = Responses(dav.Dav(7, "REPORT", dav.Book(7), SyncBody(current)).body);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone.begin()->second.status, 404);
    EXPECT_EQ(dav.Dav(7, "GET", dav.Card(7, "zoe-1")).status, 404);
    // Another account storing a card under the same identifier afterwards takes nothing from it.
    ASSERT_EQ(dav.Dav(8, "PUT", dav.Card(8, "zoe-1"), CardText("zoe-1", "Other", "Zoe"), kVCard).status, 201);
    // The same token is used once more: the deletion is still reported to this account, and the
    // new card of the same name in the other book neither hides it nor appears in its place.
    const auto stillGone = Responses(dav.Dav(7, "REPORT", dav.Book(7), SyncBody(current)).body);
    ASSERT_EQ(stillGone.size(), 1u);
    EXPECT_EQ(stillGone.begin()->second.status, 404);

    // Tokens that are not the service's, or from its future, are refused as RFC 6578 says.
    for (const std::string& token : {std::string("urn:orrindale:sync:99999999"), std::string("http://x/1"),
                                     std::string("urn:orrindale:sync:-1")}) {
        const HttpAnswer refused = dav.Dav(7, "REPORT", dav.Book(7), SyncBody(token));
        EXPECT_EQ(refused.status, 403) << token;
        // The name of the failed condition in the body lets a client tell this 403 from a denied
        // access, and start again with an empty token.
        EXPECT_NE(refused.body.find("valid-sync-token"), std::string::npos);
    }
    // Another account's sync from the start sees its own card and nothing of this account's.
    const auto bobs = Responses(dav.Dav(8, "REPORT", dav.Book(8), SyncBody("")).body);
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs.begin()->first, dav.Card(8, "zoe-1"));
    EXPECT_EQ(bobs.begin()->second.status, 200);
}

// Cards written by a phone leave one history row each, as every write does: the route is the
// address book service's and the account the one that logged in; the row holds the card before.
TEST_P(DavTest, CardWritesLeaveHistoryRows)
{
    CDavEndpoint& dav = *m_endpoint;
    // The statuses matter for what follows: 201 for a new card and 204 for a replaced or deleted
    // one match the insert, update and delete expected in the history.
    ASSERT_EQ(dav.Dav(7, "PUT", dav.Card(7, "hist-1"), CardText("hist-1", "Vera", "Card"), kVCard).status, 201);
    ASSERT_EQ(dav.Dav(7, "PUT", dav.Card(7, "hist-1"), CardText("hist-1", "Vera", "Changed"), kVCard).status, 204);
    ASSERT_EQ(dav.Dav(7, "DELETE", dav.Card(7, "hist-1")).status, 204);
    std::string error;
    // The history is read from the database itself, over a connection beside the running
    // endpoint's.
    const auto database = server::OpenDatabase(dav.Target(), "test-pass-1", 1, error);
    ASSERT_TRUE(database) << error;
    std::vector<server::ContactVersion> versions;
    ASSERT_TRUE(server::ReadContactHistory(*database, 7, "hist-1", versions, error)) << error;
    // The loop below indexes two arrays of three, so another number of rows has to stop the test
    // here.
    ASSERT_EQ(versions.size(), 3u);
    const char* const kinds[] = {"insert", "update", "delete"};
    // Oldest first, each row holds the values from before its write: the insert had none, the
    // update replaced Card, and the delete removed Changed.
    const char* const lastNames[] = {"", "Card", "Changed"};
    for (size_t i = 0; i < versions.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(versions[i].kind, kinds[i]);
        EXPECT_EQ(versions[i].route, "carddav");
        EXPECT_EQ(versions[i].account, 7);
        // It starts empty for each row and stays so when the row has no such field, which is what
        // the insert has to show.
        std::string lastName;
        for (const auto& field : versions[i].values)
            if (field.first == "lastName")
                lastName = field.second;
        EXPECT_EQ(lastName, lastNames[i]);
    }
}

// Each TEST_P above runs once per backend, and the function puts the backend's name at the end of
// the test's name in place of a number.
INSTANTIATE_TEST_SUITE_P(Backends, DavTest, ::testing::Values("sqlite", "mariadb"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Discovery from the root as clients do it, and a search by name, e-mail and phone.
TEST(DavService, DiscoveryAndSearches)
{
    CDavEndpoint dav;
    ASSERT_TRUE(dav.Ready()) << dav.Error();
    // The contacts differ in script, in letter case and in which columns they fill: c2 has only a
    // company e-mail address and c3 only a company phone number, so the searches also show that
    // these columns count as EMAIL and TEL.
    dav.Insert(7, "c1",
               {{"firstName", "Зоя"},
                {"lastName", "Петрова"},
                {"email", "zoe@example.org"},
                {"mobile", "+7 912 000"}});
    dav.Insert(7, "c2", {{"firstName", "Bo"}, {"lastName", "Berg"}, {"comp_Email", "BO@Work.example"}});
    dav.Insert(7, "c3", {{"firstName", "Ann"}, {"lastName", "Other"}, {"comp_phone", "+44 20 7946 0000"}});

    // A client that knows just the host starts here. Each answer then names the next address: the
    // root leads to the principal, the principal to the home, and the home to the book.
    EXPECT_EQ(HttpRequest(dav.Port(), "GET", "/.well-known/carddav").Header("Location"), "/dav/");
    const char principalBody[] = "<propfind xmlns=\"DAV:\"><prop><current-user-principal/></prop></propfind>";
    const HttpAnswer root = dav.Dav(7, "PROPFIND", "/dav/", principalBody, {{"Depth", "0"}});
    EXPECT_NE(root.body.find("<d:current-user-principal><d:href>/dav/principals/ann/</d:href>"),
              std::string::npos)
        << root.body;
    const HttpAnswer principal = dav.Dav(
        7, "PROPFIND", "/dav/principals/ann/",
        "<propfind xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><prop><C:addressbook-home-set/>"
        "</prop></propfind>",
        {{"Depth", "0"}});
    EXPECT_NE(principal.body.find("<card:addressbook-home-set><d:href>/dav/addressbooks/ann/</d:href>"),
              std::string::npos)
        << principal.body;
    // The body is empty, which WebDAV treats as a request for all properties. Depth 1 covers the
    // home and what is directly in it, so two entries are the home and its one book.
    const HttpAnswer home = dav.Dav(7, "PROPFIND", "/dav/addressbooks/ann/", "", {{"Depth", "1"}});
    const auto collections = Responses(home.body);
    EXPECT_EQ(collections.size(), 2u) << home.body;
    for (const char* prop :
         {"<card:addressbook/>", "<card:address-data-type content-type=\"text/vcard\" version=\"4.0\"/>",
          "<d:sync-token>urn:orrindale:sync:", "<cs:getctag>", "<d:report><d:sync-collection/>"})
        EXPECT_NE(home.body.find(prop), std::string::npos) << prop;
    // This request carries no login: a client can learn what the service supports before it has a
    // password to send.
    const HttpAnswer options = HttpRequest(dav.Port(), "OPTIONS", "/dav/");
    EXPECT_EQ(options.Header("DAV"), "1, 3, addressbook");

    struct Search {
        const char* filter;
        std::vector<std::string> found;
    };
    // The negated search looks for a Latin o. Bo Berg and Ann Other contain one, while the name of
    // c1 has the Cyrillic letter of the same shape, so c1 alone is left. For "0000", the number of
    // c1 ends in three zeros and does not match. The last search joins two conditions without
    // saying how, and one of them is enough.
    const std::vector<Search> searches = {
        {"<C:prop-filter name=\"FN\"><C:text-match>зоЯ</C:text-match></C:prop-filter>", {"c1"}},
        {"<C:prop-filter name=\"FN\"><C:text-match "
         "match-type=\"starts-with\">b</C:text-match></C:prop-filter>",
         {"c2"}},
        {"<C:prop-filter name=\"EMAIL\"><C:text-match match-type=\"equals\">bo@work.example</C:text-match>"
         "</C:prop-filter>",
         {"c2"}},
        {"<C:prop-filter name=\"TEL\"><C:text-match "
         "match-type=\"ends-with\">0000</C:text-match></C:prop-filter>",
         {"c3"}},
        {"<C:prop-filter name=\"EMAIL\"><C:is-not-defined/></C:prop-filter>", {"c3"}},
        {"<C:prop-filter name=\"FN\"><C:text-match negate-condition=\"yes\">o</C:text-match></C:prop-filter>",
         {"c1"}},
        {"<C:prop-filter name=\"EMAIL\"><C:text-match>example</C:text-match></C:prop-filter>"
         "<C:prop-filter name=\"TEL\"><C:text-match>+7</C:text-match></C:prop-filter>",
         {"c1", "c2"}},
    };
    for (const Search& search : searches) {
        const std::string body =
            "<C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
            "<D:prop><D:getetag/></D:prop><C:filter>" +
            std::string(search.filter) + "</C:filter></C:addressbook-query>";
        const HttpAnswer answer = dav.Dav(7, "REPORT", dav.Book(7), body, {{"Depth", "1"}});
        ASSERT_EQ(answer.status, 207) << search.filter << answer.body;
        std::vector<std::string> found;
        for (const auto& entry : Responses(answer.body))
            found.push_back(
                entry.first.substr(dav.Book(7).size(), entry.first.size() - dav.Book(7).size() - 4));
        EXPECT_EQ(found, search.found) << search.filter;
    }
    // Every card matches all of two conditions only when both hold.
    const HttpAnswer allOf = dav.Dav(
        7, "REPORT", dav.Book(7),
        "<C:addressbook-query xmlns:D=\"DAV:\" "
        "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop><D:getetag/>"
        "</D:prop><C:filter test=\"allof\"><C:prop-filter name=\"EMAIL\"><C:text-match>example</C:text-match>"
        "</C:prop-filter><C:prop-filter "
        "name=\"TEL\"><C:text-match>+7</C:text-match></C:prop-filter></C:filter>"
        "</C:addressbook-query>");
    // The same two conditions found c1 and c2 above. With "allof", c2 drops out because it has no
    // phone number.
    EXPECT_EQ(Responses(allOf.body).size(), 1u) << allOf.body;
    // An unsupported property or collation is refused outright. An empty result would look to the
    // client like a search that found nobody.
    for (const char* refused :
         {"<C:prop-filter name=\"X-SPOUSE\"/>",
          "<C:prop-filter name=\"FN\"><C:text-match collation=\"i;klingon\">a</C:text-match>"
          "</C:prop-filter>"}) {
        const HttpAnswer answer = dav.Dav(7, "REPORT", dav.Book(7),
                                          "<C:addressbook-query xmlns:D=\"DAV:\" "
                                          "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><C:filter>" +
                                              std::string(refused) + "</C:filter></C:addressbook-query>");
        EXPECT_EQ(answer.status, 403) << refused;
    }
}

// A login the service remembers ends within a second of a change of its account's password or of
// the account's deletion, as a session does.
TEST(DavService, ARememberedLoginEndsWithItsAccount)
{
    CDavEndpoint dav;
    ASSERT_TRUE(dav.Ready()) << dav.Error();
    const std::string body = "<propfind xmlns=\"DAV:\"><prop><getetag/></prop></propfind>";
    // This successful request is what gives the service a login to remember; without it the 401
    // below would show nothing about remembering.
    ASSERT_EQ(dav.Dav(8, "PROPFIND", dav.Book(8), body, {{"Depth", "1"}}).status, 207);
    // The password is changed directly in the database, so the endpoint is not told and has to
    // notice by itself.
    ASSERT_TRUE(dav.Execute("UPDATE tallowpine_users SET password = 'another' WHERE username = 'bob'"));
    // The wait is slightly longer than the second within which the change must take effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(dav.Dav(8, "PROPFIND", dav.Book(8), body, {{"Depth", "1"}}).status, 401);

    ASSERT_EQ(dav.Dav(7, "PROPFIND", dav.Book(7), body, {{"Depth", "1"}}).status, 207);
    std::string output;
    // The deletion runs in a separate process on the same database, so here too the running
    // endpoint learns of it from the data alone.
    ASSERT_EQ(RunCommand({ORRINDALE_SERVER_BINARY, "delete-account", "--username", "ann", "--db", dav.Target()}, &output),
              0)
        << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(dav.Dav(7, "PROPFIND", dav.Book(7), body, {{"Depth", "1"}}).status, 401);
    // A write is tried as well as a read, because a remembered login accepted here would store a
    // card for an account that no longer exists.
    EXPECT_EQ(dav.Dav(7, "PUT", dav.Card(7, "orphan"), CardText("orphan", "Or", "Phan"), kVCard).status, 401);
    EXPECT_TRUE(dav.Stored(7).empty()) << "no contact is left for a user number without an account";
}

// The health address says whether the database answers: a load balancer takes an endpoint out of
// its rotation while its database is gone and back when it returns.
TEST(EndpointHealth, SaysWhetherTheDatabaseAnswers)
{
    CMariaDbServer mariadb;
    ASSERT_TRUE(mariadb.Running()) << mariadb.Error();
    // The child process takes a copy of the environment when it starts, so the password reaches it
    // without standing on its command line. It is removed right after, so that processes started
    // later do not inherit it.
    setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
    CServerProcess endpoint({"--db", mariadb.Target("orrindale_health")});
    unsetenv("ORRINDALE_DB_PASSWORD");
    ASSERT_TRUE(endpoint.Running());
    const HttpAnswer up = HttpRequest(endpoint.Port(), "GET", "/api/example/health");
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(up.body, "{\"database\":\"ok\"}");
    // The address is for reading only. The database still runs at this point, so the 405 is about
    // the method.
    EXPECT_EQ(HttpRequest(endpoint.Port(), "POST", "/api/example/health").status, 405);
    mariadb.Stop();
    // The endpoint itself still has to answer: a refused connection would not give a 503.
    EXPECT_EQ(HttpRequest(endpoint.Port(), "GET", "/api/example/health").status, 503);
    ASSERT_TRUE(mariadb.Start());
    int status = 0;
    // Reconnecting may take a moment, so the test asks up to 100 times with pauses of a tenth of a
    // second, about ten seconds in all, and stops at the first 200.
    for (int i = 0; i < 100 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = HttpRequest(endpoint.Port(), "GET", "/api/example/health").status;
    }
    EXPECT_EQ(status, 200) << "the endpoint serves again once its database is back";
}

// The XML reader's refusals, which the service answers with 400.
TEST(DavXml, ReadsNamespacesAndRefusesWhatItMustNot)
{
    using server::dav::ReadXml;
    using server::dav::XmlElement;
    XmlElement root;
    std::string error;
    // The prefix a stands for DAV:, while b has no prefix and falls into the default namespace
    // urn:x. The ampersand entity is built into XML, so it is resolved although document types are
    // refused.
    ASSERT_TRUE(ReadXml("<a:propfind xmlns:a=\"DAV:\" xmlns=\"urn:x\"><a:prop><b c=\"1\">t&amp;x</b></a:prop>"
                        "</a:propfind>",
                        root, error))
        << error;
    EXPECT_TRUE(root.Is("DAV:", "propfind"));
    const XmlElement* prop = root.Child("DAV:", "prop");
    // The pointer is tested first, so a missing child fails the check instead of being
    // dereferenced.
    ASSERT_TRUE(prop && prop->children.size() == 1u);
    EXPECT_TRUE(prop->children[0].Is("urn:x", "b"));
    EXPECT_EQ(prop->children[0].text, "t&x");
    EXPECT_EQ(prop->children[0].Attribute("c"), "1");

    server::dav::XmlLimits small;
    // With a depth of 3, the element d in a, b, c, d is one too deep, while the four elements
    // together still fit the next limit. Each case is thus refused for its own reason.
    small.depth = 3;
    // The outer element counts too: a with four b inside makes five.
    small.elements = 4;
    // The two tags add 7 bytes to the 100 spaces, so that text has 107. The other texts are
    // shorter than 100 bytes and do not meet this limit.
    small.bytes = 100;
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"<!DOCTYPE a><a/>", "document type"},
        {"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", "document type"},
        {"<a><b><c><d/></c></b></a>", "deeper than 3"},
        {"<a><b/><b/><b/><b/></a>", "more than 4 elements"},
        {"<a>" + std::string(100, ' ') + "</a>", "larger than 100 bytes"},
        {"<a><b></a>", "not well-formed"},
        {"", "not well-formed"},
        {"<a>&undefined;</a>", "not well-formed"},
    };
    for (const auto& item : refused) {
        // The message is emptied before each text, so that one left from the text before cannot
        // satisfy the search.
        error.clear();
        EXPECT_FALSE(ReadXml(item.first, root, error, small)) << item.first;
        EXPECT_NE(error.find(item.second), std::string::npos) << item.first << ": " << error;
    }
}

} // namespace
