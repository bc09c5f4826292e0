#pragma once

#include "contacts/CsvExportFields.h"

#include <cstdint>
#include <string>
#include <vector>

// The plain rules behind the address book panel's controls: paging arithmetic, the page size
// choice, the find and sort choices, the contact fields of editor rows, web addresses and the
// CSV header. No widgets here.
namespace addressbook {

// Page start after Prev: one page back, or unchanged when the first page is shown.
uint32_t PrevPageStart(uint32_t pageStart, uint16_t pageSize);
// Page start after Next; false (nothing changes) when no page follows or every row is shown.
bool NextPageStart(uint32_t pageStart, uint16_t pageSize, uint32_t total, uint32_t& next);
// Page start of the last page; 0 without rows or with page size 0.
uint32_t LastPageStart(uint32_t total, uint16_t pageSize);

// Page size of a page size choice entry: 0 for "All", else its last number (the number after the
// last blank in "Items 010"; translations may place it elsewhere).
uint16_t PageSizeFromChoiceText(const std::string& text);
// Page size of the RowCount text: the number it starts with (0 when none, at most 65535).
uint16_t PageSizeFromText(const std::string& text);
// The entries of the page size choice for the total: "All", then "Items %0.3d" of O + 5 for
// O = 0, page size, 2 x page size ... below the total, up to "Items 100" (kLargestPageSizeItem):
// one entry per page would make a menu of thousands of entries for a large address book, slow to
// build and too tall to read. Empty with page size 0. The texts may be given in another language:
// itemsText holds {1} where the three-digit number goes.
std::vector<std::string> PageSizeChoiceItems(uint32_t total, uint16_t pageSize, const std::string& allText = "All",
                                             const std::string& itemsText = "Items {1}");
// The largest page size the page size choice offers besides "All".
constexpr uint32_t kLargestPageSizeItem = 100;

// The find operator for the comparison choice's entry ("Select" keeps the previous operator).
std::string FindOperatorFor(int comparisonIndex, const std::string& previous);
// The sort direction for the sort order choice's entry ("None" keeps the previous direction).
std::string SortDirectionFor(int sortOrderIndex, const std::string& previous);
// True for a find or sort criterion that is in force (neither empty nor "None").
bool IsCriterionSet(const std::string& criterion);
// Whether a find of the operator and value reads every row of the owner, as no index narrows it:
// a pattern that starts with a wildcard, or "<>". The found column's index narrows any other find.
bool FindReadsEveryRow(const std::string& findOperator, const std::string& findValue);

// The record field (as SetContactField names it) of an editor column name in lower case; null
// for the columns that are not copied by name (clsid, user_id and unknown names).
const char* ContactFieldOf(const std::string& lowerColumn);

// The address to hand to the desktop for a company web address: http and https addresses as
// they are, an address without a scheme with "http://" in front. False with a message for any
// other scheme (file:, javascript:, mailto: ...).
bool WebAddressToOpen(const std::string& address, std::string& url, std::string& message);

// Everything before the last "/" or "\" of a path; empty when there is none.
std::string FolderOfFile(const std::string& path);

// The CSV header line: the captions joined with the delimiter, each quoted as a CSV field.
std::string CsvHeaderLine(const FieldPairList& pairs, const std::string& delimiter);

// A fresh UUID in its lower-case text form.
std::string NewUuidText();

// The text without blanks, tabs and line breaks at either end.
std::string Trimmed(const std::string& text);

} // namespace addressbook
