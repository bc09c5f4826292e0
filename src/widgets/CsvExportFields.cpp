/*
 * Writes the second half of text pairs to a file and selects field pairs by their decoded caption;
 * the order of the chosen captions sets the order of the result.
 */
#include "widgets/CsvExportFields.h"

#include "config/CUiTextCatalog.h"

#include <fstream>

bool WriteLines(const std::string& path, const std::vector<std::pair<std::string, std::string>>& lines)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out)
        return false;
    for (const auto& line : lines)
        out << line.second << "\r\n";
    // Closing flushes the buffer, so a write that fails only at this point still gives false.
    out.close();
    return !out.fail();
}

std::string ShownCaption(const FieldPair& pair)
{
    size_t decoded = 0;
    return CUiTextCatalog::DecodeText(pair.second, decoded);
}

FieldPairList SelectPairsByCaptions(const FieldPairList& pairs, const std::vector<std::string>& chosenLines)
{
    FieldPairList chosen;
    for (const std::string& line : chosenLines)
        for (const FieldPair& pair : pairs)
            if (ShownCaption(pair) == line)
                chosen.push_back(pair);
    return chosen;
}
