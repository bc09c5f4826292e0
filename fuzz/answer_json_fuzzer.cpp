// The client's readers of the server's JSON answers: a page of rows turned into the grid's row
// texts, the one-pass row reader against the property tree, and the rows read into contact and
// account records. Fixed-size fields always keep their terminating zero.
#include "contacts/CsvExportFields.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/CUserAccountsTable.h"
#include "FuzzSupport.h"
#include "platform/ProgramFolder.h"
#include "remotedb/AnswerRows.h"
#include "remotedb/SqlText.h"

#include <boost/property_tree/ptree.hpp>
#include <cstring>

namespace {

template <size_t N> bool Terminated(const char (&field)[N])
{
    return std::memchr(field, '\0', N) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The diagnostic log stays off: the program folder has no log folder.
    platform::SetProgramFolderForTest(fuzz::TempFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string answer = fuzz::Text(data, size);
    IntTextMap columns;
    RowTextMap rows;
    std::string error;
    if (CCurl_Web_Interface::UpdateTableData(answer, &columns, &rows, &error))
        for (const auto& row : rows)
            for (const auto& piece : CIniFileAccess::SplitByText(row.second, "$"))
                (void)rowtext::CellText(piece.second);

    // The one-pass reader gives the rows the property tree gives, and fails where it fails.
    std::vector<std::vector<std::pair<std::string, std::string>>> fast;
    std::string copy = answer;
    std::string reason;
    const answerrows::Outcome outcome = answerrows::Read(copy, [&fast](const answerrows::Row& row) {
        ColumnValueList values = {{"firstName", ""}, {"user_id", ""}, {"user_image", ""}, {"Notes", ""}};
        Ctallowpine_addressbookTable::ReadRecordValues(row, values);
        (void)CsvLine(values, ";");
        fast.emplace_back();
        for (const answerrows::Member& member : row)
            fast.back().emplace_back(std::string(member.name), std::string(member.value));
    }, &reason);

    boost::property_tree::ptree tree;
    if (!ParseJsonText(answer, tree)) {
        FUZZ_CHECK(outcome == answerrows::Outcome::NotJson);
        return 0;
    }
    // The one documented difference: a number beyond a double's range.
    if (outcome == answerrows::Outcome::NotJson && reason == answerrows::kNumberTooLarge)
        return 0;
    const auto found = tree.get_child_optional("AUTOCODE");
    FUZZ_CHECK(outcome == (found ? answerrows::Outcome::Rows : answerrows::Outcome::NoRows));
    if (!found)
        return 0;
    size_t index = 0;
    for (const auto& row : *found) {
        FUZZ_CHECK(index < fast.size());
        size_t member = 0;
        for (const auto& pair : row.second) {
            FUZZ_CHECK(member < fast[index].size() && fast[index][member].first == pair.first &&
                       fast[index][member].second == pair.second.data());
            ++member;
        }
        FUZZ_CHECK(member == fast[index].size());
        ++index;

        ContactRecord record;
        Ctallowpine_addressbookTable::ClearRecord(record);
        (void)Ctallowpine_addressbookTable::ReadRecord(row.second, record);
        for (const ContactTextField& field : ContactTextFields(record))
            FUZZ_CHECK(std::memchr(field.data, '\0', field.size) != nullptr);

        UserAccount account;
        CUserAccountsTable::ReadAccountRow(row.second, account);
        FUZZ_CHECK(Terminated(account.CLSID) && Terminated(account.username) &&
                   Terminated(account.password) && Terminated(account.email) &&
                   Terminated(account.mobnumber) && Terminated(account.User_reg_date));
    }
    FUZZ_CHECK(index == fast.size());
    return 0;
}
