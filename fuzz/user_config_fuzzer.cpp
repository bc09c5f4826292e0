// The reader of an account's user configuration (JSON deciphered from the server's gui_attribute).
#include "FuzzSupport.h"
#include "login/CUserConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string json = fuzz::Text(data, size);
    const CUserConfiguration all =
        CUserConfiguration::Parse(json, CUserConfiguration::kTabs | CUserConfiguration::kLanguages);
    (void)all.TabActive(CUserConfiguration::kAddressBookTab);
    (void)all.TabActive(CUserConfiguration::kFileVersionsTab);
    (void)CUserConfiguration::Parse(json, CUserConfiguration::kLanguages);
    return 0;
}
