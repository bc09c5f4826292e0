/*
 * Builds CSV text from pairs, writes finished lines to disk and maps chosen captions back to their
 * columns. Fields and whole lines both go through contactio::AppendCsvField, so they are quoted
 * alike.
 */
#include "contacts/CsvExportFields.h"

#include "config/CUiTextCatalog.h"
#include "contactio/CsvContacts.h"

#include <fstream>

std::string QuoteCsvField(const std::string& value, const std::string& delimiter)
{
    std::string out;
    contactio::AppendCsvField(out, value, delimiter);
    return out;
}

std::string CsvLine(const FieldPairList& pairs, const std::string& delimiter)
{
    size_t length = 0;
    // The two extra characters leave room for the enclosing quotes; doubled quotes inside a value
    // may still make the line grow.
    for (const auto& pair : pairs)
        length += pair.second.size() + delimiter.size() + 2;
    std::string line;
    line.reserve(length);
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i)
            line += delimiter;
        contactio::AppendCsvField(line, pairs[i].second, delimiter);
    }
    return line;
}

bool WriteLines(const std::string& path, const CsvLineList& lines)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out)
        return false;
    for (const auto& line : lines)
        out << line.second << "\r\n";
    // Closing flushes the buffer, so a disk that fills up on the last bytes still shows in fail().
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
