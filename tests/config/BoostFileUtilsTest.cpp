/*
 * Exercises folder creation, deletion and size queries on real files in a temporary folder, where
 * steps within a test build on what earlier ones left behind, so their order matters.
 */
#include "config/CBoostFileUtils.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST(BoostFileUtils, FolderChainsSplitAtBothSeparators)
{
    CTempFolder folder;
    CBoostFileUtils* files = CBoostFileUtils::GetInstance();
    files->CreateDirectoryChain(folder.Path(), "\\Server_Repo\\Docs");
    EXPECT_TRUE(files->IsDirectory(folder.File("Server_Repo/Docs")));
    files->CreateDirectoryChain(folder.Path(), "Server_Repo_Versions/Docs\\12");
    EXPECT_TRUE(files->IsDirectory(folder.File("Server_Repo_Versions/Docs/12")));
    files->CreateDirectoryChain(folder.Path(), ""); // only checks the base
    EXPECT_TRUE(files->IsDirectory(folder.Path()));
}

TEST(BoostFileUtils, CreateDirectoryDropsSpaces)
{
    CTempFolder folder;
    CBoostFileUtils* files = CBoostFileUtils::GetInstance();
    // The space is removed before the folder is made, so a caller has to look for "myfolder"
    // afterwards, not for the path it passed in.
    EXPECT_TRUE(files->CreateDirectory(folder.File("my folder")));
    EXPECT_TRUE(files->IsDirectory(folder.File("myfolder")));
    EXPECT_FALSE(files->Exists(folder.File("my folder")));
    EXPECT_FALSE(files->CreateDirectory(folder.File("myfolder")));     // already there
    EXPECT_FALSE(files->CreateDirectory(folder.File("no/parent/x"))); // parent missing
}

TEST(BoostFileUtils, DeleteAndSize)
{
    CTempFolder folder;
    CBoostFileUtils* files = CBoostFileUtils::GetInstance();
    const std::string path = folder.Write("data.bin", std::string(1234, 'd'));
    EXPECT_TRUE(files->Exists(path));
    EXPECT_FALSE(files->IsDirectory(path));
    EXPECT_EQ(files->FileSize(path), 1234u);
    // The second deletion finds nothing and returns false. The size of the missing file then reads
    // 0 without an error, so 0 does not prove that a file exists.
    EXPECT_TRUE(files->deleteFile(path));
    EXPECT_FALSE(files->deleteFile(path));
    EXPECT_EQ(files->FileSize(path), 0u);
}
