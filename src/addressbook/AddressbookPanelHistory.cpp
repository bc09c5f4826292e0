// The address book's history: the versions of the selected contact and the deleted contacts, each
// restored as a change like any other.
#include "addressbook/Ctallowpine_addressbook_GUI.h"

#include "addressbook/AddressbookPanelParts.h"
#include "config/UiText.h"
#include "contacts/ColumnDescriptor.h"
#include "contacts/Ctallowpine_addressbookTable.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <ctime>
#include <memory>

namespace {

using Version = Ctallowpine_addressbookTable::ContactVersion;

// Versions shown at most: the newest ones.
constexpr size_t kShownVersions = 2000;
// Passed to ReadDeleted as the most entries to fetch for the trash.
constexpr size_t kShownDeleted = 200;

// Turns seconds since the epoch into local time. The text takes 19 characters and a terminating
// zero, as in "2024-09-22 14:05:00", so 32 bytes are enough.
std::string LocalTime(long long seconds)
{
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// A route not known here still gets a text, so every version keeps a readable line.
std::string RouteText(const std::string& route)
{
    if (route == "desktop")
        return uitext::Tr("History_RouteDesktop", "this program");
    if (route == "carddav")
        return uitext::Tr("History_RouteCardDav", "a phone or mail program");
    if (route == "administration")
        return uitext::Tr("History_RouteAdministration", "the server's administration");
    return uitext::Tr("History_RouteOther", "another program");
}

std::string NameOf(const ContactRecord& record)
{
    // The space is added only after a first name: "Ann" and "Own" give "Ann Own", a last name
    // alone gives "Own", and two empty fields give an empty text.
    std::string name = record.firstName;
    if (record.lastName[0] != '\0')
        name += std::string(name.empty() ? "" : " ") + record.lastName;
    return name;
}

} // namespace

// Each line says what the change did: an addition, a deletion, or the fields it changed from the
// version's values to those that came after it (the next version's, or the contact's as shown).
void Ctallowpine_addressbook_GUI::OnHistory()
{
    if (!m_table || Busy())
        return;
    // The shown record is required as well as the selection, because the newest change is compared
    // with it and the heading takes its name from it.
    if (m_selectedClsid.empty() || !m_shown) {
        Alert(addressbookpanel::SelectFirstMessage());
        return;
    }
    struct Loaded {
        std::vector<Version> versions;
        std::string error;
        bool ok = false;
    };
    // Shared by both functions given to Start: the first fills it, the second reads it, and it has
    // to outlive this method's return.
    auto loaded = std::make_shared<Loaded>();
    // The reading function gets the table pointer and copies of the owner and CLSID, so it reads
    // no panel members. The pointer is only borrowed: m_table must stay alive until the reading
    // ends.
    Ctallowpine_addressbookTable* table = m_table.get();
    const uint64_t owner = m_ownerId;
    const std::string clsid = m_selectedClsid;
    // Holding the record here keeps the comparison on the contact the request was made for, even
    // if m_shown is pointed at another one meanwhile.
    const std::shared_ptr<ContactRecord> current = m_shown;
    m_requests.Start(
        [table, owner, clsid, loaded](const std::atomic<bool>&) {
            loaded->ok = table->ReadVersions(owner, clsid, kShownVersions, loaded->versions, loaded->error);
        },
        [this, loaded, current] {
            if (!loaded->ok) {
                Alert(uitext::Tr("History_NotRead", "The history could not be read: ") + loaded->error);
                return;
            }
            std::vector<std::string> lines;
            const std::vector<Version>& versions = loaded->versions;
            for (size_t i = 0; i < versions.size(); ++i) {
                const Version& version = versions[i];
                std::string what;
                if (version.kind == "insert") {
                    what = uitext::Tr("History_Added", "added");
                } else if (version.kind == "delete") {
                    what = uitext::Tr("History_Deleted", "deleted");
                } else {
                    // A version holds the values before its change, so the values after it are in
                    // the next version. The last version, or one followed by a version without
                    // state, is compared with the shown contact. With a city of Pune in version 0,
                    // Delhi in version 1 and Goa shown, the lines read Pune → Delhi and Delhi →
                    // Goa.
                    const ContactRecord& after = i + 1 < versions.size() && versions[i + 1].hasState
                                                     ? *versions[i + 1].state
                                                     : *current;
                    for (const std::string& column : SavedContactColumns()) {
                        const std::string before = ContactFieldText(*version.state, column);
                        const std::string now = ContactFieldText(after, column);
                        if (before == now)
                            continue;
                        const int at = m_descriptors->FindColumn(column);
                        // A column without a descriptor gives a negative index and appears under
                        // its column name.
                        const std::string caption = at >= 0 ? m_descriptors->GetCaption(static_cast<size_t>(at)) : column;
                        const std::string none = uitext::Tr("History_Empty", "(empty)");
                        // Changes are joined into one line, such as "City: Pune → Goa; Notes: old
                        // → (empty)"; the separator is left out before the first.
                        what += (what.empty() ? "" : "; ") + caption + ": " + (before.empty() ? none : before) +
                                " → " + (now.empty() ? none : now);
                    }
                    // No saved column differs, yet the version still needs a text, since each
                    // version has its line.
                    if (what.empty())
                        what = uitext::Tr("History_Unchanged", "saved unchanged");
                }
                // Exactly one line is added per version, in the same order, because RestoreChosen
                // uses the chosen line's index to pick the version.
                lines.push_back(LocalTime(version.changedAt) + "  " + RouteText(version.route) + "  " + what);
            }
            versionlist::Texts texts;
            texts.title = uitext::Tr("History_Title", "History");
            texts.heading = uitext::Format(uitext::Tr("History_Heading", "Versions of {1}, oldest first: a restore "
                                                                         "gives the contact the values it had before "
                                                                         "the chosen change."),
                                           {NameOf(*current)});
            texts.restore = uitext::Tr("History_Restore", "Restore");
            texts.close = uitext::Tr("History_Close", "Close");
            texts.empty = uitext::Tr("History_None", "No versions are kept of this contact.");
            // The {1} in the last text is still open here; RestoreChosen puts the restored
            // contact's name into it.
            RestoreChosen(versions, lines, texts, uitext::Tr("History_Restored", "Restored: {1}."));
        });
}

// Works like OnHistory but needs no selected contact: it reads the owner's deleted contacts and
// offers them in the same chooser.
void Ctallowpine_addressbook_GUI::OnTrash()
{
    if (!m_table || Busy())
        return;
    struct Loaded {
        std::vector<Version> deleted;
        std::string error;
        bool ok = false;
    };
    auto loaded = std::make_shared<Loaded>();
    Ctallowpine_addressbookTable* table = m_table.get();
    const uint64_t owner = m_ownerId;
    m_requests.Start(
        [table, owner, loaded](const std::atomic<bool>&) {
            loaded->ok = table->ReadDeleted(owner, kShownDeleted, loaded->deleted, loaded->error);
        },
        [this, loaded] {
            if (!loaded->ok) {
                Alert(uitext::Tr("History_NotRead", "The history could not be read: ") + loaded->error);
                return;
            }
            // Lines follow the order of the deleted entries, so the chosen index fits both lists.
            std::vector<std::string> lines;
            for (const Version& version : loaded->deleted)
                lines.push_back(LocalTime(version.changedAt) + "  " + NameOf(*version.state) + "  " +
                                version.state->email);
            versionlist::Texts texts;
            texts.title = uitext::Tr("Trash_Title", "Trash");
            texts.heading = uitext::Tr("Trash_Heading", "Deleted contacts, the latest first, with the time of deletion:");
            texts.restore = uitext::Tr("History_Restore", "Restore");
            texts.close = uitext::Tr("History_Close", "Close");
            texts.empty = uitext::Tr("Trash_None", "No deleted contacts are kept.");
            RestoreChosen(loaded->deleted, lines, texts, uitext::Tr("Trash_Restored", "Restored: {1}."));
        });
}

// The common end of history and trash: lets the user choose an entry, then restores it through the
// pager and reports it in the status line. Entries and lines must run in parallel.
void Ctallowpine_addressbook_GUI::RestoreChosen(const std::vector<Version>& entries,
                                                const std::vector<std::string>& lines,
                                                const versionlist::Texts& texts, const std::string& done)
{
    // Without a chooser the result is -1, the same as choosing nothing. The negative test comes
    // before the cast, which would turn -1 into a huge index.
    const int chosen = m_dialogs.chooseEntry ? m_dialogs.chooseEntry(texts, lines) : -1;
    if (chosen < 0 || static_cast<size_t>(chosen) >= entries.size())
        return;
    // Copied because the pager job's functions use it later, when the caller's list may be gone.
    const Version version = entries[static_cast<size_t>(chosen)];
    // This check must come before the state is dereferenced for the name below.
    if (!version.hasState) {
        Alert(uitext::Tr("History_NoState", "This version holds no earlier state: the contact was added then."));
        return;
    }
    const uint64_t owner = m_ownerId;
    // The change captures its data by value and takes the table as an argument, so it depends on
    // nothing local to this method.
    CContactsPager::Change change = [owner, version](Ctallowpine_addressbookTable& table, std::string& failure) {
        return table.RestoreVersion(owner, version, failure);
    };
    const std::string said = uitext::Format(done, {NameOf(*version.state)});
    // Restore and reload form one job with the panel's present choices. After a failed change the
    // status line and the selection are left as they were.
    RunPagerJob(m_pager->ChangeAndReload(Choices(), std::move(change)), [this, version, said](const CPagerJob& job) {
        if (job.changeFailed)
            return;
        m_status->value(said.c_str());
        // Puts the cursor at the start, so that a long message is shown from its beginning.
        m_status->position(0);
        // The editor shows the restored contact when it is the one selected.
        if (m_selectedClsid == version.clsid)
            SelectContact(version.clsid);
    });
}
