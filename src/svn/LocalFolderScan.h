#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Adds to itemPaths, for every file below folder (hidden sub-folders skipped, recursion level+1), the path of
// the file relative to programFolder with "/" separators (e.g. "Server_Repo/Docs/sub/a.txt"), and its size to
// byteTotal.
void ScanLocalFolder(const std::string& programFolder, const std::string& folder, int level,
                     uint64_t& byteTotal, std::vector<std::string>& itemPaths);

// The entries of a folder by name ("." and ".." never listed), sub-folders and files apart. A link
// to a folder is not listed (a walk that entered a link to a folder above would never end); a link
// to a file counts as a file. A folder that cannot be read gives nothing.
void ListFolder(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files);
