// The language list reader (UserAppLanguage.json, downloaded from the server) on arbitrary content,
// with the download step answered locally. Every folder it creates and every file it fetches stays
// inside the program folder, and the choice never selects an entry that was not added.
#include "FuzzSupport.h"
#include "config/CLanguageList.h"
#include "platform/ProgramFolder.h"

namespace {

namespace fs = std::filesystem;

std::string g_programFolder;

bool InsideProgramFolder(const std::string& path)
{
    if (path.compare(0, g_programFolder.size() + 1, g_programFolder + "/") != 0)
        return false;
    size_t start = g_programFolder.size() + 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

class CLocalDownloads : public IDataFileDownloader {
public:
    bool DownloadDataFile(int32_t, bool, const std::string&, const std::string&, const std::string& localPath,
                          std::string&) override
    {
        FUZZ_CHECK(InsideProgramFolder(localPath));
        return true;
    }
};

class CChoiceProbe : public ILanguageChoice {
public:
    void Clear() override { m_count = 0; }
    void Add(const std::string&) override { ++m_count; }
    void Select(int index) override { FUZZ_CHECK(index >= -1 && index < m_count); }

private:
    int m_count = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_programFolder = fuzz::TempFolder() + "/program";
    fs::create_directory(g_programFolder);
    platform::SetProgramFolderForTest(g_programFolder);
    const std::string settings = "[LANG_TEXT]\ntallowpine_addressbook=hi-IN\n";
    fuzz::WriteFile(g_programFolder + "/AppConfig.ini", reinterpret_cast<const uint8_t*>(settings.data()),
                    settings.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string listFile = fuzz::TempFolder() + "/UserAppLanguage.json";
    fuzz::WriteFile(listFile, data, size);
    CLocalDownloads downloads;
    CChoiceProbe choice;
    CLanguageList list(downloads);
    (void)list.LoadLanguageList("http://127.0.0.1:9//Fennick", listFile, true, &choice);

    // Nothing appeared beside the program folder; what was created inside it goes for the next input.
    for (const fs::directory_entry& entry : fs::directory_iterator(fuzz::TempFolder())) {
        const std::string name = entry.path().filename().string();
        FUZZ_CHECK(name == "program" || name == "UserAppLanguage.json");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(g_programFolder))
        if (entry.path().filename() != "AppConfig.ini")
            fs::remove_all(entry.path());
    return 0;
}
