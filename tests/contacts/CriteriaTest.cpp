/*
 * Checks the address book's helper functions for paging, choice entries, web addresses and CSV
 * text by comparing their results with fixed expectations. The functions are called directly with
 * plain values, so no endpoint, table or window is set up. Most tests walk a table of cases and
 * label each failure with its input, which lets one run report several bad cases.
 */
#include "contacts/AddressbookCriteria.h"

#include <gtest/gtest.h>

using namespace addressbook;

TEST(AddressbookCriteria, PagingArithmetic)
{
    struct Case {
        uint32_t start;
        uint16_t size;
        uint32_t total;
        uint32_t prev;
        bool hasNext;
        uint32_t next;
        uint32_t last;
    };
    // Starts are zero-based row offsets, and size 0 puts all rows on one page. With 10 rows and 5
    // per page the last page starts at 5, not 10, so a full final page has no empty one after it.
    // An offset off the page grid is kept going forward (3 + 5 = 8), while going back from a start
    // below the page size leaves it unchanged (3 stays 3).
    const Case cases[] = {
        {0, 5, 12, 0, true, 5, 10},   {5, 5, 12, 0, true, 10, 10}, {10, 5, 12, 5, false, 0, 10},
        {0, 5, 10, 0, true, 5, 5},    {5, 5, 10, 0, false, 0, 5},  {0, 5, 0, 0, false, 0, 0},
        {3, 5, 12, 3, true, 8, 10},   {0, 0, 12, 0, false, 0, 0},  {0, 5, 5, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.size) + "/" + std::to_string(c.total));
        // Going back is checked only for a real page size; the two other functions must also
        // accept 0.
        if (c.size != 0) {
            EXPECT_EQ(PrevPageStart(c.start, c.size), c.prev);
        }
        uint32_t next = 0;
        EXPECT_EQ(NextPageStart(c.start, c.size, c.total, next), c.hasNext);
        // The out value counts only when the function reports a next page.
        if (c.hasNext) {
            EXPECT_EQ(next, c.next);
        }
        EXPECT_EQ(LastPageStart(c.total, c.size), c.last);
    }
}

TEST(AddressbookCriteria, PageSizeChoice)
{
    // Entries start at 5 and grow by the current page size until one reaches the total: for 12
    // rows in steps of 5 that is 15, for 25 rows in steps of 10 exactly 25.
    EXPECT_EQ(PageSizeChoiceItems(12, 5), (std::vector<std::string>{"All", "Items 005", "Items 010", "Items 015"}));
    EXPECT_EQ(PageSizeChoiceItems(25, 10), (std::vector<std::string>{"All", "Items 005", "Items 015", "Items 025"}));
    EXPECT_TRUE(PageSizeChoiceItems(12, 0).empty());
    // A large address book: the entries stop at "Items 100", whatever the total.
    for (const uint32_t total : {100000u, 4000000000u}) {
        const std::vector<std::string> items = PageSizeChoiceItems(total, 5);
        ASSERT_EQ(items.size(), 21u) << total;
        EXPECT_EQ(items[1], "Items 005");
        EXPECT_EQ(items.back(), "Items 100");
        EXPECT_EQ(PageSizeFromChoiceText(items.back()), 100);
    }
    // Steps that miss 100 stop below it: 5, 35, 65, 95 for a size of 30, as 125 would pass the
    // limit.
    EXPECT_EQ(PageSizeChoiceItems(100000, 10).back(), "Items 095");
    EXPECT_EQ(PageSizeChoiceItems(100000, 30).back(), "Items 095");

    const std::pair<const char*, uint16_t> sizes[] = {{"All", 0}, {"Items 010", 10}, {"Items 005", 5}, {"x", 0}};
    for (const auto& s : sizes)
        EXPECT_EQ(PageSizeFromChoiceText(s.first), s.second) << s.first;
    // Leading digits are enough, text without them gives 0, and a number too large for 16 bits is
    // held at 65535 instead of wrapping to 34463.
    const std::pair<const char*, uint16_t> rowCounts[] = {{"5", 5}, {"12 rows", 12}, {"abc", 0}, {"-3", 0}, {"99999", 65535}};
    for (const auto& s : rowCounts)
        EXPECT_EQ(PageSizeFromText(s.first), s.second) << s.first;
}

TEST(AddressbookCriteria, ChoiceEntriesGiveOperatorsAndDirectionsByPosition)
{
    // Position 0 keeps the operator passed in; LIKE carries its own surrounding blanks.
    const char* operators[] = {"prev", "=", "<>", ">", "<", "<=", ">=", " LIKE "};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(FindOperatorFor(i, "prev"), operators[i]) << i;
    EXPECT_EQ(FindOperatorFor(0, ""), "");
    EXPECT_EQ(SortDirectionFor(0, "DESC"), "DESC");
    EXPECT_EQ(SortDirectionFor(1, "DESC"), "ASC");
    EXPECT_EQ(SortDirectionFor(2, "None"), "DESC");
    // Lookup ignores case and returns the column's own spelling; a null result marks a name that
    // is not offered as a contact field.
    EXPECT_STREQ(ContactFieldOf("comp_web_logpwd"), "comp_web_LogPwd");
    EXPECT_STREQ(ContactFieldOf("notes"), "Notes");
    EXPECT_EQ(ContactFieldOf("clsid"), nullptr);
    EXPECT_EQ(ContactFieldOf("server_cfg_file"), nullptr);
    // Which finds no index narrows (their rows come in row order, every row read).
    const std::pair<const char*, const char*> scanning[] = {{" LIKE ", "%hang%"}, {" like ", "_x"}, {"<>", "a"},
                                                            {" LIKE ", ""}};
    for (const auto& find : scanning)
        EXPECT_TRUE(FindReadsEveryRow(find.first, find.second)) << find.first << find.second;
    // A wildcard matters only to LIKE, and only at the front: "=" takes "%" literally, and "Zh%"
    // still has a fixed prefix.
    const std::pair<const char*, const char*> narrowed[] = {{" LIKE ", "Zh%"}, {"=", "%"}, {">=", "A"}, {"<", ""}};
    for (const auto& find : narrowed)
        EXPECT_FALSE(FindReadsEveryRow(find.first, find.second)) << find.first << find.second;
}

TEST(AddressbookCriteria, OnlyWebAddressesAreOpened)
{
    struct Case {
        const char* address;
        const char* url; // null: refused
    };
    const Case cases[] = {
        {"example.com", "http://example.com"},
        {"  www.example.com/a?b=c ", "http://www.example.com/a?b=c"},
        {"example.com:8080/x", "http://example.com:8080/x"},
        {"https://example.com", "https://example.com"},
        {"HTTP://example.com", "HTTP://example.com"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:a@example.com", nullptr},
        {"ftp://example.com", nullptr},
        {"http://", nullptr},
        {"example.com --help", nullptr},
    };
    for (const Case& c : cases) {
        std::string url, message;
        const bool ok = WebAddressToOpen(c.address, url, message);
        EXPECT_EQ(ok, c.url != nullptr) << c.address;
        if (c.url) {
            EXPECT_EQ(url, c.url);
        } else {
            EXPECT_FALSE(message.empty()) << c.address;
        }
    }
}

TEST(AddressbookCriteria, CsvHeaderAndFolder)
{
    // A heading is quoted when it holds the separator or a quote, and inner quotes are doubled.
    EXPECT_EQ(CsvHeaderLine({{"a", "Name"}, {"b", "City; Town"}, {"c", "Say \"hi\""}}, ";"),
              "Name;\"City; Town\";\"Say \"\"hi\"\"\"");
    EXPECT_EQ(CsvHeaderLine({}, ","), "");
    EXPECT_EQ(FolderOfFile("/home/u/out.csv"), "/home/u");
    EXPECT_EQ(FolderOfFile("C:\\data\\out.csv"), "C:\\data");
    EXPECT_EQ(FolderOfFile("out.csv"), "");
    EXPECT_NE(NewUuidText(), NewUuidText());
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(NewUuidText().size(), 36u);
}
