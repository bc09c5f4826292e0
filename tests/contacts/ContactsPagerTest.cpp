#include "contacts/ColumnDescriptor.h"
#include "contacts/ContactSave.h"
#include "contacts/ContactsPager.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// An endpoint in the test's memory: one owner's contacts (CLSID and first name), answering the
// count and page statements the table sends from them. It records every statement, can change the
// book right after a count is answered, and can refuse requests of a kind.
class CFakeEndpoint : public IEndpointClient {
public:
    struct Contact {
        std::string clsid;
        std::string firstName;
    };
    std::vector<Contact> book;
    std::vector<std::string> sent;              // "KIND sql"
    std::function<void()> afterCount;          // runs once, right after the next count is answered
    std::string refusedKind;                   // requests of this kind get a 500

    bool PostStatement(const std::string& kind, const std::string& sql, std::string& answer, long* status) override
    {
        sent.push_back(kind + " " + sql);
        if (kind == refusedKind) {
            answer = "refused by the test";
            if (status)
                *status = 500;
            return false;
        }
        if (status)
            *status = 200;
        const std::vector<Contact> rows = Matching(sql);
        if (kind == "COUNT") {
            answer = "{\"AUTOCODE\":{\"total\":" + std::to_string(rows.size()) + "}}";
            if (afterCount)
                std::exchange(afterCount, nullptr)();
            return true;
        }
        if (kind != "QUERY") {
            answer = "{\"AUTOCODE\":[]}";
            return true;
        }
        std::smatch limit;
        size_t first = 0, count = rows.size();
        if (std::regex_search(sql, limit, std::regex(R"(LIMIT (\d+), (\d+))"))) {
            first = std::stoul(limit[1]);
            count = std::stoul(limit[2]);
        }
        answer = "{\"AUTOCODE\":[";
        for (size_t i = first; i < rows.size() && i < first + count; ++i)
            answer += std::string(i > first ? "," : "") + "{\"CLSID\":\"" + rows[i].clsid + "\",\"firstName\":\"" +
                      rows[i].firstName + "\",\"user_id\":7}";
        answer += "]}";
        return true;
    }
    bool PostToRoute(const std::string&, const std::string&, const PostOptions&, std::optional<int32_t>,
                     std::string& answer, long* status) override
    {
        answer = "not here";
        if (status)
            *status = 404;
        return false;
    }
    std::string CommandAddress() const override { return "http://fake.invalid/api"; }
    void CancelRequests() override {}

    // The kinds sent since the last call, joined: "COUNT QUERY".
    std::string Kinds()
    {
        std::string kinds;
        for (const std::string& statement : sent)
            kinds += (kinds.empty() ? "" : " ") + statement.substr(0, statement.find(' '));
        sent.clear();
        return kinds;
    }

    void Fill(int count)
    {
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "n%02d", i);
            book.push_back({"c-" + std::string(name + 1), name});
        }
    }

private:
    // The rows of the book that the statement's find condition keeps, in its order.
    std::vector<Contact> Matching(const std::string& sql) const
    {
        std::vector<Contact> rows = book;
        std::smatch find;
        if (std::regex_search(sql, find, std::regex(R"(firstName\s*=\s*'([^']*)')"))) {
            const std::string value = find[1];
            rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Contact& c) { return c.firstName != value; }),
                       rows.end());
        }
        // A search: the first names that hold the text (the book has no other column to search).
        if (std::regex_search(sql, find, std::regex(R"(\(firstName LIKE '%((?:[^']|'')*)%' ESCAPE '!' OR )"))) {
            const std::string text = std::regex_replace(std::regex_replace(find[1].str(), std::regex("''"), "'"),
                                                        std::regex("!(.)"), "$1");
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [&](const Contact& c) { return c.firstName.find(text) == std::string::npos; }),
                       rows.end());
        }
        if (sql.find("ORDER BY firstName DESC") != std::string::npos)
            std::reverse(rows.begin(), rows.end());
        return rows;
    }
};

// The first names of a page in grid order.
std::vector<std::string> Names(const CPagerJob& job)
{
    std::vector<std::string> names;
    for (const auto& row : job.rows) {
        const size_t at = row.second.find("n");
        names.push_back(at == std::string::npos ? row.second : row.second.substr(at, 3));
    }
    return names;
}

std::string PositionText(const CContactsPager& pager, size_t shown)
{
    const CContactsPager::Position p = pager.PositionFor(shown);
    if (p.first == 0)
        return p.noMatch ? "no match" : "none";
    return std::to_string(p.first) + "-" + std::to_string(p.last) + " of " +
           (p.totalKnown ? std::to_string(p.total) : "many");
}

struct PagerFixture {
    CFakeEndpoint endpoint;
    Ctallowpine_addressbookTable table{endpoint};
    CContactsPager pager{table, PagerOwner{true, "user_id", 7}, 5};
    CPagerJob last;
    PagerChoices choices;

    // The window has the table described before it asks for pages.
    PagerFixture() { (void)table.LoadDescription(); }

    // Runs the job and tells what the grid shows: "first..last names | position | kinds sent".
    std::string Do(CPagerJob job)
    {
        endpoint.Kinds();
        const bool loaded = pager.Do(std::move(job), &last);
        std::string shown;
        if (loaded) {
            const std::vector<std::string> names = Names(last);
            shown = names.empty() ? "empty" : names.front() + ".." + names.back();
            shown += " | " + PositionText(pager, names.size());
        } else {
            shown = "kept";
        }
        return shown + " | " + endpoint.Kinds();
    }

    // The count the window makes in the background after a page whose total is pending: "counted"
    // or "dropped", the position for the rows shown and the kinds sent.
    std::string CountLater(size_t shown)
    {
        endpoint.Kinds();
        CPagerJob job = pager.CountPending();
        pager.Run(job);
        const bool taken = pager.TakeCountedTotal(job);
        return std::string(taken ? "counted" : "dropped") + " | " + PositionText(pager, shown) + " | " +
               endpoint.Kinds();
    }
};

} // namespace

// Paging at the edges of the book: what each button shows and which requests it sends.
TEST(ContactsPager, PagesAtTheEdgesOfTheBook)
{
    struct Step {
        const char* name;
        std::function<CPagerJob(PagerFixture&)> job;
        std::function<void(CFakeEndpoint&)> before;  // changes the book first
        const char* expected;
        uint32_t pageStart;
    };
    const auto next = [](PagerFixture& f) { return f.pager.Next(f.choices); };
    const auto prev = [](PagerFixture& f) { return f.pager.Prev(f.choices); };
    const auto first = [](PagerFixture& f) { return f.pager.First(f.choices); };
    const auto last = [](PagerFixture& f) { return f.pager.Last(f.choices); };
    const auto reload = [](PagerFixture& f) { return f.pager.Reload(f.choices); };
    const auto erase = [](const char* clsid) {
        return [clsid](CFakeEndpoint& e) {
            e.book.erase(std::remove_if(e.book.begin(), e.book.end(),
                                        [&](const CFakeEndpoint::Contact& c) { return c.clsid == clsid; }),
                         e.book.end());
        };
    };
    struct Book {
        const char* name;
        int contacts;
        std::vector<Step> steps;
    };
    const std::vector<Book> books = {
        {"empty book",
         0,
         {{"open", reload, nullptr, "empty | none | COUNT QUERY", 0},
          {"next sends nothing", next, nullptr, "kept | ", 0},
          {"last", last, nullptr, "empty | none | COUNT QUERY", 0}}},
        {"one page",
         3,
         {{"open", reload, nullptr, "n01..n03 | 1-3 of 3 | COUNT QUERY", 0},
          {"next sends nothing", next, nullptr, "kept | ", 0},
          {"prev stays", prev, nullptr, "n01..n03 | 1-3 of 3 | COUNT QUERY", 0},
          {"last is the first", last, nullptr, "n01..n03 | 1-3 of 3 | COUNT QUERY", 0}}},
        {"last page with one row",
         11,
         {{"open", reload, nullptr, "n01..n05 | 1-5 of 11 | COUNT QUERY", 0},
          {"next", next, nullptr, "n06..n10 | 6-10 of 11 | COUNT QUERY", 5},
          {"next to the single row", next, nullptr, "n11..n11 | 11-11 of 11 | COUNT QUERY", 10},
          {"next past the end sends nothing", next, nullptr, "kept | ", 10},
          {"prev", prev, nullptr, "n06..n10 | 6-10 of 11 | COUNT QUERY", 5},
          {"last", last, nullptr, "n11..n11 | 11-11 of 11 | COUNT QUERY", 10},
          {"deleting the single row shows the page before", reload, erase("c-11"),
           "n06..n10 | 6-10 of 10 | COUNT QUERY", 5},
          {"an insert shows on the same page", reload,
           [](CFakeEndpoint& e) { e.book.push_back({"c-11", "n11"}); }, "n06..n10 | 6-10 of 11 | COUNT QUERY", 5},
          {"first", first, nullptr, "n01..n05 | 1-5 of 11 | COUNT QUERY", 0},
          {"deleting on the first page keeps it", reload, erase("c-01"), "n02..n06 | 1-5 of 10 | COUNT QUERY", 0}}},
    };
    for (const Book& book : books) {
        PagerFixture f;
        f.endpoint.Fill(book.contacts);
        for (const Step& step : book.steps) {
            SCOPED_TRACE(std::string(book.name) + ": " + step.name);
            if (step.before)
                step.before(f.endpoint);
            EXPECT_EQ(f.Do(step.job(f)), step.expected);
            EXPECT_EQ(f.pager.State().pageStart, step.pageStart);
        }
    }
}

// Rows deleted elsewhere between the count and the page: the last page of what is left is shown,
// not an empty grid that says there are no contacts.
TEST(ContactsPager, ATotalThatShrinksBetweenCountAndPage)
{
    PagerFixture f;
    f.endpoint.Fill(11);
    f.Do(f.pager.Reload(f.choices));
    f.Do(f.pager.Next(f.choices));
    f.endpoint.afterCount = [&] { f.endpoint.book.resize(4); };
    EXPECT_EQ(f.Do(f.pager.Next(f.choices)), "n01..n04 | 1-4 of 4 | COUNT QUERY COUNT QUERY");
    EXPECT_EQ(f.pager.State().pageStart, 0u);
    EXPECT_EQ(f.pager.State().total, 4u);
}

// Contacts added elsewhere since the last count (a phone's, through the address book service) are
// on the page Last shows: it counts before it places the page.
TEST(ContactsPager, LastShowsContactsAddedSinceTheLastCount)
{
    PagerFixture f;
    f.endpoint.Fill(10);
    f.Do(f.pager.Reload(f.choices));
    f.endpoint.book.push_back({"c-11", "n11"});
    f.endpoint.book.push_back({"c-12", "n12"});
    EXPECT_EQ(f.Do(f.pager.Last(f.choices)), "n11..n12 | 11-12 of 12 | COUNT QUERY");
    EXPECT_EQ(f.pager.State().pageStart, 10u);
}

// Find, clearing the find, sorting and page sizes: the statements and what the grid shows.
TEST(ContactsPager, FindClearSortAndPageSize)
{
    PagerFixture f;
    f.endpoint.Fill(12);
    f.endpoint.book[7].firstName = "n03"; // two contacts called n03
    f.Do(f.pager.Open(f.choices));
    f.choices.findFieldChosen = true;

    // A page that is not full tells the total itself: no count follows.
    FindRequest find{"n03", "firstName", 1 /* = equal */, "varchar"};
    EXPECT_EQ(f.Do(f.pager.Find(f.choices, find)), "n03..n03 | 1-2 of 2 | QUERY");
    EXPECT_TRUE(f.pager.State().filteredTotal);
    EXPECT_EQ(f.pager.State().ownersTotal, 12u) << "the page size choice keeps counting all contacts";

    find.value = "nobody";
    EXPECT_EQ(f.Do(f.pager.Find(f.choices, find)), "empty | no match | QUERY");

    find.value.clear();
    EXPECT_EQ(f.Do(f.pager.Find(f.choices, find)), "n01..n05 | 1-5 of 12 | COUNT QUERY");
    EXPECT_FALSE(f.pager.State().filteredTotal);
    EXPECT_EQ(f.last.state.findColumn, "None");

    f.choices.sortFieldChosen = f.choices.sortOrderChosen = true;
    f.Do(f.pager.Next(f.choices));
    f.endpoint.Kinds();
    EXPECT_EQ(f.Do(f.pager.Sort(f.choices, "firstName", 2 /* descending */)), "n12..n03 | 1-5 of 12 | COUNT QUERY");
    EXPECT_EQ(f.pager.State().sortDirection, "DESC");
    // The sort stays with the following pages; a sort choice set back to "None" drops it.
    f.Do(f.pager.Next(f.choices));
    EXPECT_EQ(Names(f.last).front(), "n07");
    f.choices.sortFieldChosen = f.choices.sortOrderChosen = false;
    EXPECT_EQ(f.Do(f.pager.First(f.choices)), "n01..n05 | 1-5 of 12 | COUNT QUERY");

    EXPECT_EQ(f.Do(f.pager.PageSize(f.choices, 0)), "n01..n12 | 1-12 of 12 | COUNT QUERY");
    EXPECT_EQ(f.endpoint.sent.size(), 0u);
    EXPECT_EQ(f.pager.PageSizeEntries("All", "Items {1}"),
              (std::vector<std::string>{"All", "Items 005", "Items 010", "Items 015"}))
        << "entries are counted in the last page size that was not All";

    // A page that cannot be loaded leaves the page size and the start as they were, and says why.
    f.Do(f.pager.PageSize(f.choices, 5));
    f.Do(f.pager.Next(f.choices));
    f.endpoint.refusedKind = "QUERY";
    EXPECT_EQ(f.Do(f.pager.PageSize(f.choices, 10)), "kept | COUNT QUERY");
    EXPECT_EQ(f.pager.State().pageSize, 5u);
    EXPECT_EQ(f.pager.State().pageStart, 5u);
    ASSERT_EQ(f.last.alerts.size(), 1u);
    EXPECT_EQ(f.last.alerts[0], "The contacts could not be loaded: refused by the test");
}

// A search pages its matches like a find: paging, the page size and the sort work within them.
// Its count reads every row, so the page comes first and the count follows (the window sends it
// in the background); a page that is not full tells the total by itself. An empty text shows all
// contacts again.
TEST(ContactsPager, SearchPagesItsMatchesBeforeTheyAreCounted)
{
    PagerFixture f;
    f.endpoint.Fill(12);
    f.Do(f.pager.Open(f.choices));
    struct Step {
        const char* name;
        std::function<std::string(PagerFixture&)> step;
        const char* expected;
    };
    const auto job = [](std::function<CPagerJob(PagerFixture&)> make) {
        return [make](PagerFixture& f) { return f.Do(make(f)); };
    };
    const auto search = [&](const char* text) {
        return job([text](PagerFixture& f) { return f.pager.Search(f.choices, text); });
    };
    const auto next = job([](PagerFixture& f) { return f.pager.Next(f.choices); });
    const auto countLater = [](size_t shown) { return [shown](PagerFixture& f) { return f.CountLater(shown); }; };
    const Step steps[] = {
        {"search", search("n0"), "n01..n05 | 1-5 of many | QUERY"},
        {"next before the count", next, "n06..n09 | 6-9 of 9 | QUERY"},
        {"the short page ended the list", countLater(4), "dropped | 6-9 of 9 | "},
        {"first", job([](PagerFixture& f) { return f.pager.First(f.choices); }), "n01..n05 | 1-5 of 9 | QUERY"},
        {"a count behind the page", countLater(5), "counted | 1-5 of 9 | COUNT"},
        {"no page after the last match", job([](PagerFixture& f) { return f.pager.Last(f.choices); }),
         "n06..n09 | 6-9 of 9 | COUNT QUERY"},
        {"last counts the matches before placing the page",
         job([](PagerFixture& f) {
             f.endpoint.book.push_back({"c-13", "n0x"});
             return f.pager.Last(f.choices);
         }),
         "n06..n0x | 6-10 of 10 | COUNT QUERY"},
        {"a reload counts all contacts, the matches later",
         job([](PagerFixture& f) { return f.pager.Reload(f.choices); }), "n06..n0x | 6-10 of 10 | COUNT QUERY"},
        {"the recount", countLater(5), "counted | 6-10 of 10 | COUNT"},
        {"sort", job([](PagerFixture& f) { return f.pager.Sort(f.choices, "firstName", 2); }),
         "n0x..n06 | 1-5 of 10 | QUERY"},
        {"all in blocks", job([](PagerFixture& f) { return f.pager.PageSize(f.choices, 0); }),
         "n0x..n01 | 1-10 of 10 | QUERY"},
        {"blanks around the text", search("  n1 "), "n12..n10 | 1-3 of 3 | QUERY"},
        {"no match", search("nobody"), "empty | no match | QUERY"},
        {"an empty text shows all contacts", search(""), "n0x..n01 | 1-13 of 13 | COUNT QUERY"},
    };
    f.choices.sortFieldChosen = f.choices.sortOrderChosen = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.step(f), step.expected);
    }
    EXPECT_EQ(f.pager.State().searchText, "");
    EXPECT_EQ(f.pager.State().ownersTotal, 13u) << "the page size choice counts all contacts";
}

// A find shows its page first and is counted later, as a search is (a count reads all the
// matches, a page only its own); a count that comes back for a filter no longer in force is
// dropped, and so is one that failed, until the next page.
TEST(ContactsPager, FindsAreCountedAfterTheirPage)
{
    PagerFixture f;
    f.endpoint.Fill(12);
    f.Do(f.pager.Open(f.choices));
    f.choices.findFieldChosen = true;
    // The fake endpoint finds every row with a LIKE.
    const FindRequest contains{"%0%", "firstName", 7 /* LIKE */, "varchar"};
    EXPECT_EQ(f.Do(f.pager.Find(f.choices, contains)), "n01..n05 | 1-5 of many | QUERY");
    CPagerJob count = f.pager.CountPending();
    f.pager.Run(count);
    const FindRequest prefix{"n1%", "firstName", 7, "varchar"};
    EXPECT_EQ(f.Do(f.pager.Find(f.choices, prefix)), "n01..n05 | 1-5 of many | QUERY");
    EXPECT_FALSE(f.pager.TakeCountedTotal(count)) << "counted for the find before";
    EXPECT_EQ(f.CountLater(5), "counted | 1-5 of 12 | COUNT");
    EXPECT_EQ(f.Do(f.pager.Next(f.choices)), "n06..n10 | 6-10 of 12 | QUERY") << "the count stays while it is known";

    EXPECT_EQ(f.Do(f.pager.Find(f.choices, {"n03", "firstName", 2 /* <> */, "varchar"})),
              "n01..n05 | 1-5 of many | QUERY");
    f.endpoint.refusedKind = "COUNT";
    EXPECT_EQ(f.CountLater(5), "dropped | 1-5 of many | COUNT");
    f.endpoint.refusedKind.clear();
    EXPECT_EQ(f.CountLater(5), "dropped | 1-5 of many | ") << "not tried again before the next page";
    EXPECT_EQ(f.Do(f.pager.First(f.choices)), "n01..n05 | 1-5 of many | QUERY");
    EXPECT_EQ(f.CountLater(5), "counted | 1-5 of 12 | COUNT");
    EXPECT_EQ(f.Do(f.pager.Last(f.choices)), "n11..n12 | 11-12 of 12 | COUNT QUERY")
        << "Last counts before placing the page";
}

// A search and a find are one filter at a time; a search whose page cannot be loaded leaves the
// pager as it was and says why.
TEST(ContactsPager, SearchAndFindReplaceEachOther)
{
    PagerFixture f;
    f.endpoint.Fill(12);
    f.Do(f.pager.Open(f.choices));
    f.choices.findFieldChosen = true;
    const FindRequest find{"n03", "firstName", 1 /* = equal */, "varchar"};
    EXPECT_EQ(f.Do(f.pager.Find(f.choices, find)), "n03..n03 | 1-1 of 1 | QUERY");

    EXPECT_EQ(f.Do(f.pager.Search(f.choices, "n1")), "n10..n12 | 1-3 of 3 | QUERY");
    EXPECT_EQ(f.pager.State().findColumn, "None");
    EXPECT_EQ(f.last.state.findValue, "");
    EXPECT_EQ(f.Do(f.pager.Find(f.choices, find)), "n03..n03 | 1-1 of 1 | QUERY");
    EXPECT_EQ(f.pager.State().searchText, "");

    f.Do(f.pager.Search(f.choices, "n1"));
    f.endpoint.refusedKind = "QUERY";
    EXPECT_EQ(f.Do(f.pager.Search(f.choices, "n0")), "kept | QUERY");
    EXPECT_EQ(f.last.alerts, (std::vector<std::string>{"The contacts could not be loaded: refused by the test"}));
    EXPECT_EQ(f.pager.State().searchText, "n1");
    EXPECT_EQ(f.pager.State().total, 3u);
    EXPECT_EQ(f.Do(f.pager.Search(f.choices, "")), "kept | COUNT QUERY");
    EXPECT_EQ(f.pager.State().searchText, "n1");
    EXPECT_EQ(f.pager.State().total, 3u);
}

// A job that is never applied (a cancelled request) changes nothing; a refused change reloads nothing.
TEST(ContactsPager, CancelledJobsAndRefusedChangesLeaveThePagerAsItWas)
{
    PagerFixture f;
    f.endpoint.Fill(8);
    f.Do(f.pager.Open(f.choices));
    CPagerJob job = f.pager.Next(f.choices);
    f.pager.Run(job);
    EXPECT_EQ(job.state.pageStart, 5u);
    EXPECT_EQ(f.pager.State().pageStart, 0u) << "not applied: the pager is where it was";

    f.endpoint.refusedKind = "DELETE";
    const std::string clsid = "c-01";
    CContactsPager::Change change = [&](Ctallowpine_addressbookTable& table, std::string& error) {
        return table.DeleteRecord("CLSID", &clsid, 0, error);
    };
    EXPECT_EQ(f.Do(f.pager.ChangeAndReload(f.choices, change)), "kept | DELETE");
    EXPECT_TRUE(f.last.changeFailed);
    EXPECT_EQ(f.last.alerts, (std::vector<std::string>{"refused by the test"}));
}

// What saving the editor puts into the record: values by column, the owner's id where the owner
// column is, a fresh CLSID and the pending photo for a new contact, the selected CLSID for an update.
TEST(ContactSave, EditorRowsBecomeTheRecordThatIsSent)
{
    CTempFolder folder;
    const std::string language = folder.Write("texts.ini", "[DB_TEXT]\n");
    ColumnDescriptorList descriptors;
    MakeColumnDescriptor(descriptors, language, "firstName", "varchar", 5, true, false);

    ContactRecord record;
    Ctallowpine_addressbookTable::ClearRecord(record);
    std::string message;
    ASSERT_TRUE(contactsave::ReadEditorRows({{"firstName", "Ann"}, {"city", "Porto"}, {"user_id", "99"}}, descriptors,
                                            "user_id", 7, record, message))
        << message;
    EXPECT_STREQ(record.firstName, "Ann");
    EXPECT_STREQ(record.city, "Porto");
    EXPECT_EQ(record.user_id, 7) << "the owner column always holds the owner";
    EXPECT_FALSE(contactsave::ReadEditorRows({{"firstName", "Annabel"}}, descriptors, "user_id", 7, record, message));
    EXPECT_FALSE(message.empty()) << "a value longer than its column is refused with a message";

    ASSERT_TRUE(contactsave::ForInsert(record, 7, "JPEG", message));
    EXPECT_EQ(std::string(record.CLSID).size(), 36u);
    EXPECT_EQ(record.user_image, "JPEG");
    const std::string fresh = record.CLSID;
    ASSERT_TRUE(contactsave::ForInsert(record, 7, "", message));
    EXPECT_NE(fresh, record.CLSID);
    EXPECT_EQ(record.user_image, "JPEG") << "without a pending photo the record keeps the one it has";

    ASSERT_TRUE(contactsave::ForUpdate(record, "c-42", "user_id", 7, "", message));
    EXPECT_STREQ(record.CLSID, "c-42");
}
