#include "contacts/ContactsPager.h"

#include "config/UiText.h"
#include "contacts/AddressbookCriteria.h"

#include <algorithm>
#include <utility>

namespace {

// The owner's id as the statements compare it.
std::string OwnerNumber(const PagerOwner& owner)
{
    return std::to_string(static_cast<uint32_t>(owner.id));
}

// The rows from start under the state's owner, find or search and sort. Without a sort chosen, a
// find that the found column's index narrows (an equal value, a range, a pattern that starts with
// text) comes in that column's order, read straight from its index: in row order every page would
// first sort all the matches (41,000 of a million contacts for "Zh%"). Equal values keep row order.
bool FetchRows(Ctallowpine_addressbookTable& table, const PagerOwner& owner, const PagerState& state, uint32_t start,
               uint16_t count, IntTextMap& columns, RowTextMap& rows, std::string& error)
{
    const std::string ownerText = OwnerNumber(owner);
    const bool hasOwner = !owner.column.empty();
    std::string sortColumn = state.sortColumn, sortDirection = state.sortDirection;
    const bool find = state.searchText.empty() && addressbook::IsCriterionSet(state.findColumn) &&
                      addressbook::IsCriterionSet(state.findOperator);
    if (!addressbook::IsCriterionSet(sortDirection) && find &&
        !addressbook::FindReadsEveryRow(state.findOperator, state.findValue)) {
        sortColumn = state.findColumn;
        sortDirection = "ASC";
    }
    return table.FindPageRecords(start, count, &columns, &rows, hasOwner ? owner.unquoted : false,
                                 hasOwner ? &owner.column : nullptr, hasOwner ? &ownerText : nullptr, error,
                                 state.findColumn, state.findColumnType, state.findOperator, state.findValue,
                                 sortColumn, sortDirection, state.searchText);
}

// The rows a page of the state covers ("All": a block).
uint16_t RowsPerPage(const PagerState& state)
{
    return state.pageSize != 0 ? state.pageSize : static_cast<uint16_t>(CRowBlocks::kBlockRows);
}

} // namespace

std::string CPagerWork::OwnerText() const
{
    return OwnerNumber(m_owner);
}

// Asked before each request. A null flag means that the job cannot be stopped this way, and once
// job.cancelled is set it stays set.
bool CPagerWork::Stopped()
{
    if (m_cancelled && *m_cancelled)
        m_job.cancelled = true;
    return m_job.cancelled;
}

// Recognises a request that ended by cancellation from its error text, so that callers do not
// report it as a failure.
bool CPagerWork::Cancelled(const std::string& error)
{
    if (error == IEndpointClient::kCancelled)
        m_job.cancelled = true;
    return m_job.cancelled;
}

void CPagerWork::CountOwnersRows()
{
    if (Stopped())
        return;
    const std::string owner = OwnerText();
    std::string error;
    const long total = m_table.CountRecords(m_owner.column, "INT", "=", owner, false, nullptr, nullptr, &error);
    Cancelled(error);
    if (error.empty() && CountsAfterThePage()) {
        // The filter's own total stays: it is counted after the page.
        m_state.ownersTotal = total > 0 ? static_cast<uint32_t>(total) : 0;
    } else if (error.empty()) {
        SetTotal(total, true);
        // While a search is in force its matches are what paging works on; they are counted still.
        m_state.totalJustCounted = !m_owner.column.empty() && !Searching();
    }
}

long CPagerWork::RequestFindCount(std::string& error)
{
    const std::string owner = OwnerText();
    const bool hasOwner = !m_owner.column.empty();
    // Without an operator the page has no find condition; the count must not have one either.
    const bool condition = addressbook::IsCriterionSet(m_state.findOperator);
    return m_table.CountRecords(condition ? m_state.findColumn : "None", m_state.findColumnType, m_state.findOperator,
                                m_state.findValue, false, hasOwner ? &m_owner.column : nullptr,
                                hasOwner ? &owner : nullptr, &error);
}

bool CPagerWork::CountFind()
{
    if (Stopped())
        return false;
    std::string error;
    const long total = RequestFindCount(error);
    if (Cancelled(error))
        return false;
    SetTotal(total, !addressbook::IsCriterionSet(m_state.findOperator) && error.empty());
    return true;
}

void CPagerWork::CountPendingTotal()
{
    if (Stopped() || !m_state.totalPending)
        return;
    std::string error;
    if (Searching()) {
        CountSearch(error);
    } else {
        const long total = RequestFindCount(error);
        const bool ownersRows = m_state.findColumn == "None" || !addressbook::IsCriterionSet(m_state.findOperator);
        if (error.empty())
            SetTotal(total, ownersRows);
    }
    Cancelled(error);
}

void CPagerWork::ForgetTotal()
{
    m_state.total = 0;
    m_state.totalKnown = false;
    m_state.filteredTotal = true;
}

// Every filter: a count reads all the matches (every row of the owner for a search or a pattern
// with a leading wildcard, the whole range for a find an index narrows), a page only its own rows.
bool CPagerWork::CountsAfterThePage() const
{
    return !m_state.searchText.empty() ||
           (addressbook::IsCriterionSet(m_state.findColumn) && addressbook::IsCriterionSet(m_state.findOperator));
}

bool CPagerWork::CountSearch(std::string& error)
{
    error.clear();
    if (Stopped()) {
        error = IEndpointClient::kCancelled;
        return false;
    }
    const std::string owner = OwnerText();
    const bool hasOwner = !m_owner.column.empty();
    const long total =
        m_table.CountSearchRecords(m_state.searchText, hasOwner ? m_owner.unquoted : false,
                                   hasOwner ? &m_owner.column : nullptr, hasOwner ? &owner : nullptr, &error);
    if (!error.empty())
        return false;
    SetTotal(total, false);
    return true;
}

void CPagerWork::CountBeforePlacing()
{
    if (Searching()) {
        // A count that fails here is tried again by the page, which says why.
        std::string error;
        m_state.totalJustCounted = CountSearch(error);
        Cancelled(error);
    } else if (m_state.findColumn == "None") {
        CountOwnersRows();
    } else if (CountsAfterThePage()) {
        m_state.totalJustCounted = CountFind();
    }
}

// Ignores any find: it counts the owner's rows, or the whole table when there is no owner column.
void CPagerWork::RecountTotal()
{
    if (Stopped())
        return;
    const std::string owner = OwnerText();
    std::string error;
    long total = 0;
    if (!m_owner.column.empty())
        total = m_table.CountRecords("None", "", "", "", false, &m_owner.column, &owner, &error);
    else
        total = m_table.CountAllRecords();
    Cancelled(error);
    if (error.empty())
        SetTotal(total, true);
}

// The total that paging works on; with ownersTotal set it is the owner's whole count, which the
// page size choice follows.
void CPagerWork::SetTotal(long total, bool ownersTotal)
{
    m_state.total = total > 0 ? static_cast<uint32_t>(total) : 0;
    m_state.totalPending = false;
    m_state.totalKnown = true;
    m_state.filteredTotal = !ownersTotal;
    if (ownersTotal)
        m_state.ownersTotal = m_state.total;
}

bool CPagerWork::LoadPage()
{
    // With a search in force the total is its matches; without a find in force (none chosen, or
    // one cleared with an empty value) the owner's. Either is counted here unless it has just been.
    // A total whose count reads every row (a search, a find with a leading wildcard) is counted
    // after the page, in the background: the page does not wait for it.
    const bool counted = std::exchange(m_state.totalJustCounted, false);
    std::string error;
    if (CountsAfterThePage()) {
        m_state.totalPending = !counted;
    } else if (m_state.findColumn == "None" && !counted) {
        RecountTotal();
    }
    if (!m_job.choices.sortFieldChosen && m_state.sortColumn != "None")
        m_state.sortColumn = "None";
    if (!m_job.choices.sortOrderChosen && m_state.sortDirection != "None")
        m_state.sortDirection = "None";

    // After a delete the page start may lie past the end: the last page is shown instead.
    const uint16_t perPage = RowsPerPage(m_state);
    if (m_state.totalKnown && m_state.total > 0 && m_state.pageStart >= m_state.total)
        m_state.pageStart = addressbook::LastPageStart(m_state.total, perPage);

    RowTextMap rows;
    bool ok = FetchPage(rows, error);
    // Rows deleted elsewhere between the count and the page leave the page past the end: the last
    // page of what is there now is shown instead of an empty grid that says there are no contacts.
    // ("All" asks for the row before its block as well.)
    const size_t before = m_state.pageSize == 0 && m_state.pageStart > 0 ? 1 : 0;
    if (ok && rows.size() <= before && m_state.pageStart > 0) {
        if (Searching())
            ok = CountSearch(error);
        else if (m_state.findColumn == "None")
            RecountTotal();
        else if (CountsAfterThePage())
            ok = CountFind();
        m_state.total = std::min(m_state.total, m_state.pageStart);
        m_state.pageStart = addressbook::LastPageStart(m_state.total, perPage);
        ok = ok && FetchPage(rows, error);
    }
    if (!ok)
        return PageFailed(error);
    if (m_state.totalPending)
        NoteRowsSeen(rows);
    m_job.rows = std::move(rows);
    m_job.pageLoaded = true;
    return true;
}

void CPagerWork::NoteRowsSeen(const RowTextMap& rows)
{
    // "All" asks for a block with the row before it and the row after it, which exist too.
    const CRowBlocks::Fetch block = CRowBlocks::FetchOf(CRowBlocks::BlockOf(m_state.pageStart));
    const uint32_t from = m_state.pageSize == 0 ? block.start : m_state.pageStart;
    const size_t asked = m_state.pageSize == 0 ? block.count : m_state.pageSize;
    const uint32_t seen = from + static_cast<uint32_t>(rows.size());
    if (rows.size() < asked && (!rows.empty() || from == 0)) {
        SetTotal(seen, false);
        return;
    }
    const uint32_t more = m_state.pageSize != 0 && rows.size() >= asked ? 1 : 0;
    m_state.total = std::max(m_state.total, seen + (m_state.totalKnown ? 0 : more));
}

bool CPagerWork::PageFailed(const std::string& error)
{
    if (!Cancelled(error))
        m_job.alerts.push_back(uitext::Tr("Msg_ContactsNotLoaded", "The contacts could not be loaded: ") + error);
    return false;
}

bool CPagerWork::FetchPage(RowTextMap& rows, std::string& error)
{
    if (Stopped()) {
        error = IEndpointClient::kCancelled;
        return false;
    }
    if (m_state.pageSize == 0) {
        const CRowBlocks::Fetch fetch = CRowBlocks::FetchOf(CRowBlocks::BlockOf(m_state.pageStart));
        m_state.pageStart = fetch.block * CRowBlocks::kBlockRows;
        return FetchRows(m_table, m_owner, m_state, fetch.start, static_cast<uint16_t>(fetch.count), m_job.columns,
                         rows, error);
    }
    return FetchRows(m_table, m_owner, m_state, m_state.pageStart, m_state.pageSize, m_job.columns, rows, error);
}

// Goes back to the previous start if the load fails, so the state still matches the page in the
// grid. On success the start may differ from the one asked for, since LoadPage can move it to the
// last page.
void CPagerWork::LoadPageAt(uint32_t pageStart)
{
    const uint32_t shown = m_state.pageStart;
    m_state.pageStart = pageStart;
    if (!LoadPage())
        m_state.pageStart = shown;
}

void CPagerWork::DropUnchosenFind()
{
    if (!m_job.choices.findFieldChosen && m_state.findColumn != "None") {
        m_state.findColumn = "None";
        RecountTotal();
    } else if (m_state.findColumn == "None" && m_state.filteredTotal && !Searching()) {
        RecountTotal();
    }
}

CContactsPager::CContactsPager(Ctallowpine_addressbookTable& table, PagerOwner owner, uint16_t pageSize)
    : m_table(table), m_owner(std::move(owner))
{
    m_state.pageSize = pageSize;
    // Remembers the last page size other than 0 for PageSizeEntries.
    m_itemsPageSize = pageSize;
}

// The state and columns are copied when the job is made, so a job made before another one is
// applied works on the older state.
CPagerJob CContactsPager::MakeJob(const PagerChoices& choices, std::function<void(CPagerWork&)> action) const
{
    CPagerJob job;
    job.state = m_state;
    job.columns = m_columns;
    job.choices = choices;
    job.action = std::move(action);
    return job;
}

CPagerJob CContactsPager::Open(const PagerChoices& choices) const
{
    // The count sets totalJustCounted, which spares LoadPage a second count.
    return MakeJob(choices, [](CPagerWork& work) {
        work.CountOwnersRows();
        work.LoadPage();
    });
}

CPagerJob CContactsPager::Reload(const PagerChoices& choices) const
{
    CPagerJob job = Open(choices);
    job.keepsView = true;
    return job;
}

CPagerJob CContactsPager::LoadCurrent(const PagerChoices& choices) const
{
    CPagerJob job = MakeJob(choices, [](CPagerWork& work) { work.LoadPage(); });
    job.keepsView = true;
    return job;
}

CPagerJob CContactsPager::First(const PagerChoices& choices) const
{
    return MakeJob(choices, [](CPagerWork& work) { work.LoadPageAt(0); });
}

CPagerJob CContactsPager::Prev(const PagerChoices& choices) const
{
    return MakeJob(choices, [](CPagerWork& work) {
        const PagerState& state = work.State();
        // With page size 0 there is no earlier page to compute, so the job does nothing.
        if (state.pageSize != 0)
            work.LoadPageAt(addressbook::PrevPageStart(state.pageStart, state.pageSize));
    });
}

CPagerJob CContactsPager::Next(const PagerChoices& choices) const
{
    return MakeJob(choices, [](CPagerWork& work) {
        work.DropUnchosenFind();
        // Taken by reference, so it reflects the total that DropUnchosenFind may just have
        // counted.
        const PagerState& state = work.State();
        uint32_t next = 0;
        // A false result means that there is no next page, and the job ends without a request.
        if (addressbook::NextPageStart(state.pageStart, state.pageSize, state.total, next))
            work.LoadPageAt(next);
    });
}

CPagerJob CContactsPager::Last(const PagerChoices& choices) const
{
    return MakeJob(choices, [](CPagerWork& work) {
        work.DropUnchosenFind();
        // The last page of what is there now: the owner's contacts (or the search's matches) are
        // counted before the page is placed, so that contacts added elsewhere since the last count
        // (a phone's, say) are on it.
        work.CountBeforePlacing();
        const PagerState& state = work.State();
        if (state.pageSize != 0)
            work.LoadPageAt(addressbook::LastPageStart(state.total, state.pageSize));
    });
}

// When the page cannot be loaded the grid still shows pages of the size before, and so does the state.
CPagerJob CContactsPager::PageSize(const PagerChoices& choices, uint16_t pageSize) const
{
    return MakeJob(choices, [pageSize](CPagerWork& work) {
        PagerState& state = work.State();
        // Both values are saved before the change because LoadPage reads the size and start from
        // the state.
        const uint16_t shownSize = state.pageSize;
        const uint32_t shownStart = state.pageStart;
        state.pageSize = pageSize;
        state.pageStart = 0;
        if (!work.LoadPage()) {
            state.pageSize = shownSize;
            state.pageStart = shownStart;
        }
    });
}

CPagerJob CContactsPager::Find(const PagerChoices& choices, const FindRequest& find) const
{
    return MakeJob(choices, [find](CPagerWork& work) {
        PagerState& state = work.State();
        state.searchText.clear();
        state.findValue = find.value;
        if (find.value.empty()) {
            // Clearing the value ends the find: all contacts again from the start.
            state.findColumn = "None";
            state.pageStart = 0;
            work.LoadPage();
            return;
        }
        if (find.column.empty()) {
            state.findColumn = "None";
            state.findOperator = "None";
            state.findColumnType.clear();
        } else {
            state.findColumn = find.column;
            state.findOperator = addressbook::FindOperatorFor(find.comparison, state.findOperator);
            state.findColumnType = find.columnType;
        }
        if (work.CountsAfterThePage())
            work.ForgetTotal();
        else if (!work.CountFind())
            return;
        state.pageStart = 0;
        work.LoadPage();
    });
}

// A search and a find are one filter at a time: a search replaces the find in force, a find (also
// one cleared) ends the search. The window keeps its find value and search box to match (it
// empties the one that is not in force). When the page cannot be loaded the pager stays as it was,
// as does the grid.
CPagerJob CContactsPager::Search(const PagerChoices& choices, const std::string& text) const
{
    const std::string trimmed = addressbook::Trimmed(text);
    return MakeJob(choices, [trimmed](CPagerWork& work) {
        PagerState& state = work.State();
        const PagerState before = state;
        state.findColumn = "None";
        state.findValue.clear();
        state.searchText = trimmed;
        if (!trimmed.empty())
            work.ForgetTotal();
        state.pageStart = 0;
        if (!work.LoadPage())
            state = before;
    });
}

CPagerJob CContactsPager::Sort(const PagerChoices& choices, const std::string& column, int orderEntry) const
{
    return MakeJob(choices, [column, orderEntry](CPagerWork& work) {
        PagerState& state = work.State();
        // Without a column only the direction is reset. Either way the list starts again from the
        // first row, as the old start has no meaning in a new order.
        if (column.empty()) {
            state.sortDirection = "None";
        } else {
            state.sortColumn = column;
            state.sortDirection = addressbook::SortDirectionFor(orderEntry, state.sortDirection);
        }
        state.pageStart = 0;
        work.LoadPage();
    });
}

CPagerJob CContactsPager::ChangeAndReload(const PagerChoices& choices, Change change) const
{
    CPagerJob job = MakeJob(choices, [change = std::move(change)](CPagerWork& work) {
        CPagerJob& job = work.Job();
        if (work.Stopped())
            return;
        if (!change(work.Table(), job.changeError)) {
            job.changeFailed = true;
            if (!work.Cancelled(job.changeError))
                job.alerts.push_back(job.changeError);
            return;
        }
        work.CountOwnersRows();
        work.LoadPage();
    });
    job.keepsView = true;
    return job;
}

void CContactsPager::SetViewRow(uint32_t row)
{
    if (m_state.pageSize == 0)
        m_state.pageStart = CRowBlocks::BlockOf(row) * CRowBlocks::kBlockRows;
}

bool CContactsPager::FetchBlock(const PagerState& state, IntTextMap columns, const CRowBlocks::Fetch& fetch,
                                RowTextMap& rows, std::string& error) const
{
    return FetchRows(m_table, m_owner, state, fetch.start, static_cast<uint16_t>(fetch.count), columns, rows,
                     error);
}

CPagerJob CContactsPager::CountPending() const
{
    return MakeJob(PagerChoices(), [](CPagerWork& work) { work.CountPendingTotal(); });
}

bool CContactsPager::TakeCountedTotal(const CPagerJob& job)
{
    const PagerState& counted = job.state;
    if (!m_state.totalPending || counted.searchText != m_state.searchText ||
        counted.findColumn != m_state.findColumn || counted.findOperator != m_state.findOperator ||
        counted.findValue != m_state.findValue)
        return false;
    if (counted.totalPending) {
        m_state.totalPending = false;
        return false;
    }
    m_state.total = counted.total;
    m_state.totalPending = false;
    m_state.totalKnown = true;
    m_state.filteredTotal = counted.filteredTotal;
    if (!counted.filteredTotal)
        m_state.ownersTotal = counted.total;
    return true;
}

// Const, as its results go into the job; the pager takes them over in Apply.
void CContactsPager::Run(CPagerJob& job, const std::atomic<bool>* cancelled) const
{
    CPagerWork work(m_table, m_owner, job, cancelled);
    if (job.action)
        job.action(work);
    // Set for a cancelled or failed job as well: it tells that the action has finished, not that
    // it succeeded.
    job.ran = true;
}

// The state is taken even when no page was loaded; LoadPageAt and PageSize have by then restored
// the start and size of the grid's page.
void CContactsPager::Apply(CPagerJob& job)
{
    m_state = job.state;
    m_columns = job.columns;
    // A page size of 0 is not remembered, so the entries keep offering the last real size.
    if (m_state.pageSize != 0)
        m_itemsPageSize = m_state.pageSize;
}

bool CContactsPager::Do(CPagerJob job, CPagerJob* done)
{
    Run(job);
    Apply(job);
    // Read before the job is moved into done.
    const bool loaded = job.pageLoaded;
    if (done)
        *done = std::move(job);
    return loaded;
}

CContactsPager::Position CContactsPager::PositionFor(size_t shown) const
{
    Position position;
    if (shown == 0) {
        position.noMatch = m_state.filteredTotal;
        return position;
    }
    position.first = m_state.pageStart + 1;
    position.last = m_state.pageStart + shown;
    position.total = std::max<size_t>(m_state.total, position.last);
    position.totalKnown = m_state.totalKnown;
    return position;
}

CContactsPager::Position CContactsPager::ViewPositionFor(uint32_t first, uint32_t last, uint32_t total) const
{
    Position position;
    if (total == 0) {
        position.noMatch = m_state.filteredTotal;
        return position;
    }
    position.first = first + 1;
    position.last = std::min(last, total - 1) + 1;
    position.total = total;
    position.totalKnown = m_state.totalKnown;
    return position;
}

std::vector<std::string> CContactsPager::PageSizeEntries(const std::string& allText, const std::string& itemsText) const
{
    // Uses the owner's whole count, so the choices do not shrink while a find is in force.
    return addressbook::PageSizeChoiceItems(m_state.ownersTotal, m_itemsPageSize, allText, itemsText);
}
