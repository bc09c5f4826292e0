/*
 * Turns an account's enciphered attribute into JSON text and that text into application entries.
 * Decipher's result goes to Parse, whose flags decide which parts of this program's entries are
 * collected. Malformed input is reported through the result's error text, next to the entries
 * gathered so far, so callers need Complete() to tell a short document from a broken one.
 */
#include "login/CUserConfiguration.h"

#include "config/JsonNesting.h"
#include "security/Cipher.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iostream>
#include <sstream>

namespace pt = boost::property_tree;

// The id goes to the cipher as two 32-bit halves, low half first: 0x0000000500000007 is passed as
// 7 and 5. The cipher's error text is dropped.
std::string CUserConfiguration::Decipher(const std::string& guiAttribute, uint64_t userId)
{
    std::string plain;
    std::string error;
    if (guiAttribute.empty() ||
        !Cipher::GetInstance()->DecryptForUser(guiAttribute, static_cast<uint32_t>(userId & 0xFFFFFFFFu),
                                               static_cast<uint32_t>(userId >> 32), true, plain, error))
        return std::string();
    return plain;
}

// Walk: every member of the root that has children, every child of it that has children is an
// application entry; APP_UUID and APP_SERVER_FOLDER are required in each. In this program's entries
// TABS (with TAB_UUID, and TAB_ACTIVE for the known tabs) and APPLANGUAGE (with its four names) are
// read and required when asked for.
CUserConfiguration CUserConfiguration::Parse(const std::string& json, int read)
{
    CUserConfiguration result;
    pt::ptree root;
    std::string refused;
    // Checked before read_json, because that parser recurses with the nesting and a very deep text
    // could exhaust the stack.
    if (!config::CheckJsonNesting(json, refused)) {
        result.m_error = refused;
        std::cerr << "Error parsing JSON file '" << "': " << refused << std::endl;
        return result;
    }
    try {
        std::istringstream in(json);
        pt::read_json(in, root);
    } catch (const pt::json_parser_error& error) {
        result.m_error = error.message();
        std::cerr << "Error parsing JSON file '" << "': " << error.message() << std::endl;
        return result;
    }
    // The get and get_child calls below throw when a member is missing, which is what makes it
    // required; the one catch at the end stops the whole walk.
    try {
        for (const auto& member : root) {
            if (member.second.empty())
                continue;
            for (const auto& child : member.second) {
                const pt::ptree& entry = child.second;
                if (entry.empty())
                    continue;
                UserConfigApplication application;
                application.appUuid = entry.get<std::string>("APP_UUID");
                application.serverFolder = entry.get<std::string>("APP_SERVER_FOLDER");
                // Stored before its tabs and languages are read, so an entry that fails halfway
                // keeps what it had; one without its UUID or folder never gets here.
                result.m_applications.push_back(application);
                if (application.appUuid != kAppUuid)
                    continue;
                // The reference stays valid because nothing is added to m_applications until the
                // next entry.
                UserConfigApplication& ours = result.m_applications.back();
                if (read & kTabs) {
                    for (const auto& element : entry.get_child("TABS")) {
                        UserConfigTab tab;
                        tab.uuid = element.second.get<std::string>("TAB_UUID");
                        // Other tabs may lack TAB_ACTIVE without ending the reading.
                        if (tab.uuid == kAddressBookTab || tab.uuid == kFileVersionsTab)
                            tab.active = element.second.get<std::string>("TAB_ACTIVE");
                        ours.tabs.push_back(tab);
                    }
                }
                if (read & kLanguages) {
                    for (const auto& element : entry.get_child("APPLANGUAGE")) {
                        UserConfigLanguage language;
                        language.localFolder = element.second.get<std::string>("Localfolder");
                        language.remoteFolder = element.second.get<std::string>("Remotefolder");
                        language.remoteFileName = element.second.get<std::string>("RemotefileName");
                        language.localFileName = element.second.get<std::string>("LocalfileName");
                        // Added only after all four names were read, so callers never get a partly
                        // filled language.
                        ours.languages.push_back(language);
                    }
                }
            }
        }
    } catch (const std::exception& error) {
        result.m_error = error.what();
        std::cerr << "An unexpected error occurred: " << error.what() << std::endl;
    }
    return result;
}

// One matching "YES" is enough, whatever other entries say. Without kTabs in the parse there are
// no tabs and the answer is false.
bool CUserConfiguration::TabActive(const std::string& tabUuid) const
{
    for (const auto& application : m_applications)
        if (application.appUuid == kAppUuid)
            for (const auto& tab : application.tabs)
                if (tab.uuid == tabUuid && tab.active == "YES")
                    return true;
    return false;
}
