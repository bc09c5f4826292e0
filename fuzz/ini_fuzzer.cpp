// The INI reader and writer on a settings or language file of arbitrary content: the keys the
// program reads, their values decoded as captions and split as descriptors; then a key written into
// the file must read back.
#include "FuzzSupport.h"
#include "config/CIniFileAccess.h"
#include "config/CUiTextCatalog.h"

namespace {

struct Key {
    const char* section;
    const char* key;
};

// Each look-up reads the whole file; three sections of the program's files are enough.
const Key kKeys[] = {{"HTTP_SERVER", "HttpURL"}, {"GUI_TEXT", "TabName"}, {"DB_TEXT", "firstName_COMBOData"}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = fuzz::TempFolder() + "/settings.ini";
    fuzz::WriteFile(file, data, size);
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    for (const Key& key : kKeys) {
        const std::string value = ini.ReadValue(file, key.section, key.key);
        FUZZ_CHECK(value.size() <= 2023);
        size_t decoded = 0;
        (void)CUiTextCatalog::DecodeText(value, decoded);
        (void)CIniFileAccess::SplitByAnyOf(value, ",;");
        (void)CIniFileAccess::SplitByText(value, "$");
    }
    FUZZ_CHECK(ini.WriteValue(file, "DB_TEXT", "city_IsVisible", "1"));
    FUZZ_CHECK(ini.ReadValue(file, "db_text", "CITY_ISVISIBLE") == "1");
    return 0;
}
