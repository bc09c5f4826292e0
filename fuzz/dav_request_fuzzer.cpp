// The address book service on arbitrary requests: the first byte chooses the method and the
// Depth, the rest is the body (XML for PROPFIND and REPORT, a card for PUT). Nothing crashes; a
// multistatus is well-formed XML; no answer to one account ever holds another account's card.
#include "FuzzSupport.h"
#include "server/DavHandler.h"
#include "server/DavXml.h"

#include <memory>

namespace {

server::IDatabase& Database()
{
    static std::unique_ptr<server::IDatabase> database = [] {
        std::string error;
        auto opened = server::OpenSqliteDatabase(fuzz::TempFolder() + "/dav.db", 1, error);
        if (!opened)
            fuzz::Fail("cannot open the database");
        long long affected = 0;
        server::DbError failure;
        for (const char* insert :
             {"INSERT INTO tallowpine_addressbook (CLSID, user_id, firstName, lastName) VALUES "
              "('own-1', 7, 'Ann', 'Own')",
              "INSERT INTO tallowpine_addressbook (CLSID, user_id, firstName, lastName) VALUES "
              "('other-1', 8, 'Intruded', 'Upon')"})
            if (!opened->Execute(insert, {}, affected, failure))
                fuzz::Fail("cannot fill the database");
        return opened;
    }();
    return *database;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static server::dav::CDavHandler handler(Database(), server::dav::DavLimits{64 * 1024, 100, 64 * 1024});
    static const char* const methods[] = {"PROPFIND", "REPORT", "PUT", "PROPFIND"};
    static const char* const depths[] = {"0", "1", "infinity", ""};
    server::dav::DavRequest request;
    request.method = methods[data[0] & 3];
    request.depth = depths[(data[0] >> 2) & 3];
    request.target =
        (data[0] & 16) ? "/dav/addressbooks/ann/contacts/" : "/dav/addressbooks/ann/contacts/own-1.vcf";
    if (request.method == std::string("PUT"))
        request.target = "/dav/addressbooks/ann/contacts/fuzzed.vcf";
    request.contentType = "text/vcard";
    request.body = fuzz::Text(data + 1, size - 1);
    const server::dav::DavResponse response = handler.Handle(request, {7, "ann"});
    FUZZ_CHECK(response.status >= 200 && response.status < 600);
    // The other account's card is named Intruded; a request that names it itself may see it echoed.
    FUZZ_CHECK(request.body.find("Intruded") != std::string::npos ||
               response.body.find("Intruded") == std::string::npos);
    if (response.status == 207) {
        server::dav::XmlElement root;
        std::string error;
        server::dav::XmlLimits limits;
        limits.bytes = 64 * 1024 * 1024;
        FUZZ_CHECK(server::dav::ReadXml(response.body, root, error, limits));
        FUZZ_CHECK(root.Is(server::dav::kDavSpace, "multistatus"));
    }
    return 0;
}
