// The masking of secrets in logged request bodies. Arbitrary bodies are masked; then the input is
// used as the secret of a contact (its web login password) and of an account (its password) in the
// statements the client composes, and the masked envelope must not show it.
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/CUserAccountsTable.h"
#include "FuzzSupport.h"
#include "net/BodyMask.h"
#include "platform/ProgramFolder.h"
#include "remotedb/AutCodeUser.h"
#include "remotedb/SqlText.h"

#include <cstdio>

namespace {

// The secret as the envelope carries it: escaped for SQL, then for XML.
std::string EnvelopeForm(const std::string& secret)
{
    const std::string body = envelope::MakeRequestBody("QUERY", sqltext::Escape(secret));
    const std::string open = "<m_strFindSqlQuery>";
    const size_t start = body.find(open) + open.size();
    return body.substr(start, body.find("</m_strFindSqlQuery>") - start);
}

// The envelope masked as the log writes it must not hold the secret, unless the same envelope with
// an empty secret does (the secret is then a piece of the statement itself).
void CheckMasked(const std::string& sql, const std::string& sqlWithoutSecret, const std::string& form)
{
    const std::string masked = net::MaskPasswords(envelope::MakeRequestBody("INSERT", sql));
    if (masked.find(form) == std::string::npos)
        return;
    const std::string maskedWithout =
        net::MaskPasswords(envelope::MakeRequestBody("INSERT", sqlWithoutSecret));
    FUZZ_CHECK(maskedWithout.find(form) != std::string::npos);
}

ContactRecord Contact(const std::string& secret, bool& fits)
{
    ContactRecord record;
    Ctallowpine_addressbookTable::ClearRecord(record);
    std::string error;
    fits = SetContactField(record, "CLSID", "c-1", error) &&
           SetContactField(record, "firstName", "Ann", error) &&
           SetContactField(record, "birthday", "2024-09-22 00:00:00", error) &&
           SetContactField(record, "comp_web_LogPwd", secret, error);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::SetProgramFolderForTest(fuzz::TempFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body = fuzz::Text(data, size);
    (void)net::MaskPasswords(body);

    bool fits = false;
    ContactRecord record = Contact(body, fits);
    const std::string secret = ContactFieldText(record, "comp_web_LogPwd"); // as stored: up to a zero byte
    if (!fits || secret.size() < 4)
        return 0;
    const std::string form = EnvelopeForm(secret);
    bool emptyFits = false;
    const ContactRecord without = Contact("", emptyFits);
    std::string error;
    CheckMasked(Ctallowpine_addressbookTable::ComposeInsert(record, error),
                Ctallowpine_addressbookTable::ComposeInsert(without, error), form);
    CheckMasked(Ctallowpine_addressbookTable::ComposeUpdate(record, error),
                Ctallowpine_addressbookTable::ComposeUpdate(without, error), form);

    UserAccount account;
    std::snprintf(account.CLSID, sizeof(account.CLSID), "c-1");
    std::snprintf(account.username, sizeof(account.username), "ann");
    CheckMasked(CUserAccountsTable::ComposeInsert(account, secret),
                CUserAccountsTable::ComposeInsert(account, ""), form);
    return 0;
}
