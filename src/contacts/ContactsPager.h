#pragma once

#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/RowBlocks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where the address book stands in the owner's contacts: the page, the total it is counted in and
// the find or search and the sort in force.
struct PagerState {
    uint32_t total = 0;        // the rows paging works on: the owner's, or the find's or search's
    uint32_t ownersTotal = 0;  // the owner's rows at the last count of them (the page size choice's)
    bool filteredTotal = false;
    // The total of the filter in force is to be counted again: a count reads every match (and a
    // search every row), so the page comes first and the count follows in the background.
    bool totalPending = false;
    // False while a filter's total has never been counted: total is then the rows seen so far,
    // one more when a full page suggests that more follow.
    bool totalKnown = true;
    // The owner's rows have just been counted: the page that follows need not count them again.
    bool totalJustCounted = false;
    // With "All" the first row of the block of rows fetched with the page (the view's).
    uint32_t pageStart = 0;
    uint16_t pageSize = 5;     // 0 is "All": blocks of rows fetched as the grid scrolls
    std::string findColumn = "None";
    std::string findOperator;
    std::string findValue;
    std::string findColumnType;
    std::string sortColumn = "None";
    std::string sortDirection;
    // The text of the search in force (empty: none). A search and a find are never in force
    // together: each replaces the other.
    std::string searchText;
};

// Whose contacts the pager shows: compared in the owner column with the owner's id (unquoted or
// not); without an owner column the endpoint's session decides.
struct PagerOwner {
    bool unquoted = true;
    std::string column;
    uint64_t id = 0;
};

// What the window's choices say when an action starts.
struct PagerChoices {
    bool sortFieldChosen = false;   // the sort field choice is past "None"
    bool sortOrderChosen = false;   // the sort order choice is past "None"
    bool findFieldChosen = false;   // the find field choice is past "None"
};

// The find a user asked for: the value typed, the column chosen (empty for "None"), the comparison
// choice's entry and the column's type.
struct FindRequest {
    std::string value;
    std::string column;
    int comparison = 0;
    std::string columnType;
};

class CPagerWork;

// One action of the pager. It is made on the thread that owns the pager, run anywhere (it only
// talks to the endpoint and changes its own copy of the state) and applied where it was made.
// A job that is never applied changes nothing: that is how an action is cancelled.
struct CPagerJob {
    PagerState state;         // the pager's state when the job was made, then as the action leaves it
    IntTextMap columns;       // the grid's columns, which a page may add to
    PagerChoices choices;
    std::function<void(CPagerWork&)> action;
    // What running it came to.
    bool ran = false;
    bool pageLoaded = false;  // rows holds a new page (otherwise the grid keeps what it shows)
    // With "All" rows holds the block of CRowBlocks::FetchOf(pageStart's block), with the rows
    // before and after it.
    RowTextMap rows;
    bool keepsView = false;   // the same list again (a reload): "All" stays where it was scrolled
    std::vector<std::string> alerts;  // what the user must be told, in order
    bool cancelled = false;           // stopped by its caller: it sent nothing more
    bool changeFailed = false;        // the change of a Change job was refused (nothing reloaded)
    std::string changeError;
};

// The address book's paging, find and sort over the contacts table: the operations the window
// calls, the numbers of its position line and the entries of its page size choice. No widgets.
class CContactsPager {
public:
    CContactsPager(Ctallowpine_addressbookTable& table, PagerOwner owner, uint16_t pageSize);

    const PagerState& State() const { return m_state; }
    const PagerOwner& Owner() const { return m_owner; }
    const IntTextMap& Columns() const { return m_columns; }
    void SetColumns(IntTextMap columns) { m_columns = std::move(columns); }
    Ctallowpine_addressbookTable& Table() const { return m_table; }

    // The jobs of the window's actions.
    CPagerJob Open(const PagerChoices& choices) const;  // count the owner's rows, load the first page
    CPagerJob Reload(const PagerChoices& choices) const;  // the same after a change
    CPagerJob LoadCurrent(const PagerChoices& choices) const;
    CPagerJob First(const PagerChoices& choices) const;
    CPagerJob Prev(const PagerChoices& choices) const;
    CPagerJob Next(const PagerChoices& choices) const;
    CPagerJob Last(const PagerChoices& choices) const;
    // Pages of pageSize rows (0: all) from the first.
    CPagerJob PageSize(const PagerChoices& choices, uint16_t pageSize) const;
    // An empty value ends the find: all contacts again from the first page. A find ends the search
    // in force.
    CPagerJob Find(const PagerChoices& choices, const FindRequest& find) const;
    // The owner's contacts whose first name, last name, e-mail, mobile or company holds the text
    // (blanks around it left out, letter case aside), from the first page; paging, the page size
    // and the sort then work within them. The search replaces the find in force. An empty text
    // ends the search (and the find): all contacts again.
    CPagerJob Search(const PagerChoices& choices, const std::string& text) const;
    // Sorts on the column (empty for "None") in the order choice's entry's direction.
    CPagerJob Sort(const PagerChoices& choices, const std::string& column, int orderEntry) const;
    // Makes the change (an insert, an update or a delete); when it is made, reloads as Reload
    // does. A refused change sets changeFailed with its reason and reloads nothing.
    using Change = std::function<bool(Ctallowpine_addressbookTable& table, std::string& error)>;
    CPagerJob ChangeAndReload(const PagerChoices& choices, Change change) const;

    // "All": the row at the top of the view, so that a reload brings the view's block of rows.
    void SetViewRow(uint32_t row);
    // One block of "All" in the order and filter of the state given; callable on any thread.
    bool FetchBlock(const PagerState& state, IntTextMap columns, const CRowBlocks::Fetch& fetch,
                    RowTextMap& rows, std::string& error) const;
    // The job that counts a total left pending; TakeCountedTotal takes its count when the filter
    // it counted is still the one in force (false otherwise, and when the count failed).
    // A count that failed leaves the total as it was and is not made again until the next page.
    CPagerJob CountPending() const;
    bool TakeCountedTotal(const CPagerJob& job);
    // The list changed under "All" (a block no longer joined its neighbour): it is counted again.
    void CountAgainLater() { m_state.totalPending = true; }

    // Runs the job's requests; touches nothing of the pager but its table. Once cancelled is set
    // (or a request comes back cancelled) it sends nothing more.
    void Run(CPagerJob& job, const std::atomic<bool>* cancelled = nullptr) const;
    // Takes the state the job left (also after a failed page: what the action had learnt stays).
    void Apply(CPagerJob& job);
    // Run, then Apply; whether a page was loaded.
    bool Do(CPagerJob job, CPagerJob* done = nullptr);

    // The position line's numbers for a page of `shown` rows: first and last row (from 1) and the
    // total; first 0 when the page is empty.
    struct Position {
        size_t first = 0;
        size_t last = 0;
        size_t total = 0;
        bool noMatch = false; // empty because a find matches nothing (not because there are no contacts)
        bool totalKnown = true; // false while the total is counted: total is the rows known so far
    };
    Position PositionFor(size_t shown) const;
    // The same for the rows first…last (from 0) of a list of total rows in view in "All".
    Position ViewPositionFor(uint32_t first, uint32_t last, uint32_t total) const;
    // The page size choice's entries for the owner's total: "All", then "Items 005", … counted in
    // the last page size that was not "All".
    std::vector<std::string> PageSizeEntries(const std::string& allText, const std::string& itemsText) const;
    uint16_t ItemsPageSize() const { return m_itemsPageSize; }

private:
    CPagerJob MakeJob(const PagerChoices& choices, std::function<void(CPagerWork&)> action) const;

    Ctallowpine_addressbookTable& m_table;
    PagerOwner m_owner;
    PagerState m_state;
    IntTextMap m_columns;
    uint16_t m_itemsPageSize = 0;
};

// The steps the jobs are made of, working on a job's copy of the state.
class CPagerWork {
public:
    CPagerWork(Ctallowpine_addressbookTable& table, const PagerOwner& owner, CPagerJob& job,
               const std::atomic<bool>* cancelled)
        : m_table(table), m_owner(owner), m_job(job), m_state(job.state), m_cancelled(cancelled)
    {
    }
    // The job was cancelled: no request may be sent any more.
    bool Stopped();
    // Notes a request's error; true when it says the request was cancelled.
    bool Cancelled(const std::string& error);

    PagerState& State() { return m_state; }
    CPagerJob& Job() { return m_job; }
    Ctallowpine_addressbookTable& Table() { return m_table; }

    // Counts the owner's rows (the condition in the statement), for the page size choice.
    void CountOwnersRows();
    // The owner's rows without a find condition; a count that fails keeps the total.
    void RecountTotal();
    // The rows of the find in force (the owner's when it has no operator); false when cancelled.
    bool CountFind();
    // Counts a total left pending (the search's or the find's); a count that fails leaves it so.
    void CountPendingTotal();
    // The matches of the search in force; false with the reason when the count failed.
    bool CountSearch(std::string& error);
    // Counts the rows paging works on before a page is placed (Last): the search's matches, or the
    // owner's contacts without a find; the page that follows does not count them again.
    void CountBeforePlacing();
    void SetTotal(long total, bool ownersTotal);
    // Whether the total of the filter in force is counted after its page (see totalPending).
    bool CountsAfterThePage() const;
    // A new filter of that kind: its total is not known until it is counted.
    void ForgetTotal();
    // Fetches the page of the criteria; false (the grid keeps its rows, the user is told) on failure.
    bool LoadPage();
    // Moves to the page start and loads it; the start stays where it was when the page fails.
    void LoadPageAt(uint32_t pageStart);
    // A find whose field choice was set back to "None" ends here; the total is the owner's again.
    void DropUnchosenFind();

private:
    std::string OwnerText() const;
    // The find's count request; error says why it failed.
    long RequestFindCount(std::string& error);
    bool Searching() const { return !m_state.searchText.empty(); }
    bool FetchPage(RowTextMap& rows, std::string& error);
    // After a page of a pending total: the rows seen so far; a page that is not full ends the list.
    void NoteRowsSeen(const RowTextMap& rows);
    // Tells the user why the page was not loaded (unless it was cancelled); false.
    bool PageFailed(const std::string& error);

    Ctallowpine_addressbookTable& m_table;
    const PagerOwner& m_owner;
    CPagerJob& m_job;
    PagerState& m_state;
    const std::atomic<bool>* m_cancelled;
};
