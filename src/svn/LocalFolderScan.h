#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Adds to itemPaths, for every file below folder (hidden sub-folders skipped, recursion level+1), the path of
// the file relative to programFolder with "/" separators (e.g. "Server_Repo/Docs/sub/a.txt"), and its size to
// byteTotal.
void ScanLocalFolder(const std::string& programFolder, const std::string& folder, int level,
                     uint64_t& byteTotal, std::vector<std::string>& itemPaths);
