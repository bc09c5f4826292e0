#pragma once

#include <string>
#include <utility>
#include <vector>

// A column offered for export: (column name, caption as stored in the language file).
using FieldPair = std::pair<std::string, std::string>;
using FieldPairList = std::vector<FieldPair>;

// Lines of an export by their keys: (row key, line).
using CsvLineList = std::vector<std::pair<std::string, std::string>>;

// A CSV field: quoted (quotes doubled) when it holds the delimiter, a quote or a line break.
std::string QuoteCsvField(const std::string& value, const std::string& delimiter);

// The second texts of the pairs as one CSV line, each quoted as needed, joined by the delimiter.
std::string CsvLine(const FieldPairList& pairs, const std::string& delimiter);

// Writes the second text of every pair, in order, each ended by CR LF (RFC 4180), replacing the
// file. False when the file cannot be opened or written.
[[nodiscard]] bool WriteLines(const std::string& path, const CsvLineList& lines);

// The pairs whose shown (decoded) caption equals a chosen line, in the order of the lines; every
// pair with that caption for each line.
FieldPairList SelectPairsByCaptions(const FieldPairList& pairs, const std::vector<std::string>& chosenLines);

// The caption as the field dialog shows it.
std::string ShownCaption(const FieldPair& pair);
