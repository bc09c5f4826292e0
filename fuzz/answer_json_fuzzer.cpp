// The client's readers of the server's JSON answers: a page of rows turned into the grid's row
// texts, and the rows read into contact and account records. Fixed-size fields always keep their
// terminating zero.
#include "FuzzSupport.h"
#include "addressbook/CUserAccountsTable.h"
#include "addressbook/Ctallowpine_addressbookTable.h"
#include "platform/ProgramFolder.h"
#include "remotedb/SqlText.h"
#include "widgets/CsvExportFields.h"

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

    boost::property_tree::ptree tree;
    if (!ParseJsonText(answer, tree))
        return 0;
    const auto found = tree.get_child_optional("AUTOCODE");
    if (!found)
        return 0;
    for (const auto& row : *found) {
        ContactRecord record;
        Ctallowpine_addressbookTable::ClearRecord(record);
        (void)Ctallowpine_addressbookTable::ReadRecord(row.second, record);
        for (const ContactTextField& field : ContactTextFields(record))
            FUZZ_CHECK(std::memchr(field.data, '\0', field.size) != nullptr);

        ColumnValueList values = {{"firstName", ""}, {"user_id", ""}, {"user_image", ""}, {"Notes", ""}};
        Ctallowpine_addressbookTable::ReadRecordValues(row.second, values);
        (void)CsvLine(values, ";");

        UserAccount account;
        CUserAccountsTable::ReadAccountRow(row.second, account);
        FUZZ_CHECK(Terminated(account.CLSID) && Terminated(account.username) &&
                   Terminated(account.password) && Terminated(account.email) &&
                   Terminated(account.mobnumber) && Terminated(account.User_reg_date));
    }
    return 0;
}
