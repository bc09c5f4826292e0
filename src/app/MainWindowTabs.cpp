#include "app/MainWindowTabs.h"

#include "login/CUserConfiguration.h"

// The address book tab is always built once, whatever the configuration says about it; the
// configuration decides the further tabs. A configuration that cannot be deciphered or read adds
// none (the walk's error line goes to standard error); tabs read before an error stay.
MainWindowTabs DecideMainWindowTabs(const std::string& guiAttribute, const std::string& serverCfgFile,
                                    uint64_t userId)
{
    MainWindowTabs tabs;
    if (guiAttribute.empty() || serverCfgFile.empty())
        return tabs;
    const std::string plain = CUserConfiguration::Decipher(guiAttribute, userId);
    if (plain.empty())
        return tabs;
    tabs.configurationRead = true;
    const CUserConfiguration configuration = CUserConfiguration::Parse(plain, CUserConfiguration::kTabs);
    tabs.fileVersions = configuration.TabActive(CUserConfiguration::kFileVersionsTab);
    return tabs;
}
