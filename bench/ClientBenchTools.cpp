/*
 * Drives and measures the client from inside its own process: it reads memory figures from /proc,
 * runs the FLTK event loop until a state is reached, and prints results as a Markdown table. Posts
 * copied by the recorder between Start and Stop can be given to the poster, which sends them again
 * on one curl handle and times the whole series. The table keeps one flag across its rows, which
 * turns false at the first missed goal and stays so.
 */
#include "ClientBenchTools.h"

#include "BenchTiming.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

using Clock = std::chrono::steady_clock;

long StatusKilobytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    // A line such as "VmRSS:    5120 kB" gives 5120: strtol skips the blanks after the colon and
    // stops before the unit. A key without a line gives 0.
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

bool ResetPeakMemory()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // The stream buffers the text, so a refusal by the kernel shows only once close has written it
    // out.
    out.close();
    return static_cast<bool>(out);
}

void DrawNow()
{
    Fl::flush();
    // Flushing only hands the drawing to Xlib. The round trip makes a timing include the server's
    // work, and False keeps the queued events.
    XSync(fl_display, False);
}

void Settle(const Ctallowpine_addressbook_GUI& panel)
{
    while (panel.Busy())
        Fl::wait(1.0);
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto start = Clock::now();
    while (!condition()) {
        // Tested between waits of up to a second each, so giving up can come slightly after the
        // minute.
        if (Seconds(start) > 60)
            return false;
        Fl::wait(1.0);
    }
    return true;
}

CPostRecorder::CPostRecorder()
{
    // The observer holds this object's address, which is why the destructor has to take it out
    // again.
    CCurl_Util::SetPostObserver(
        [this](const std::string& url, const std::string& body, const PostOptions& options) {
            if (m_recording)
                m_posts.push_back({url, body, options});
        });
}

CPostRecorder::~CPostRecorder()
{
    CCurl_Util::SetPostObserver(nullptr);
}

namespace {

size_t AppendAnswer(char* data, size_t size, size_t count, void* sink)
{
    // libcurl may deliver one answer in several pieces, hence the append; returning any other
    // count would abort the transfer.
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

} // namespace

CStraightPoster::CStraightPoster() : m_handle(curl_easy_init())
{
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
}

CStraightPoster::~CStraightPoster()
{
    curl_easy_cleanup(m_handle);
}

bool CStraightPoster::Send(const std::vector<Post>& posts, double& seconds)
{
    const auto start = Clock::now();
    for (const Post& post : posts) {
        m_answer.clear();
        // An empty Expect header stops libcurl from asking for "100 Continue" and waiting for it
        // before it sends a larger body.
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        if (!post.options.contentType.empty())
            headers = curl_slist_append(headers, ("Content-Type: " + post.options.contentType).c_str());
        if (!post.options.bearerToken.empty())
            headers =
                curl_slist_append(headers, ("Authorization: Bearer " + post.options.bearerToken).c_str());
        curl_easy_setopt(m_handle, CURLOPT_URL, post.url.c_str());
        // libcurl keeps only the pointer, so the body must outlive the transfer; the explicit size
        // also carries bodies with zero bytes.
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, post.body.c_str());
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.body.size()));
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &AppendAnswer);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_answer);
        const CURLcode result = curl_easy_perform(m_handle);
        long status = 0;
        curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
        // Freed only after the transfer, which reads the list, and before the check, so that both
        // outcomes release it.
        curl_slist_free_all(headers);
        if (result != CURLE_OK || status != 200) {
            std::fprintf(stderr, "a recorded post was answered %ld (%s): %.200s\n", status,
                         curl_easy_strerror(result), m_answer.c_str());
            return false;
        }
    }
    seconds = Seconds(start);
    return true;
}

bool ChooseEntry(Fl_Choice* choice, const std::string& text)
{
    // FLTK's size() counts the terminating item as well, hence the minus one; entries without a
    // text are passed over.
    for (int i = 0; i < choice->size() - 1; ++i)
        if (choice->text(i) && text == choice->text(i)) {
            choice->value(i);
            return true;
        }
    return false;
}

int GridColumnOf(const Ctallowpine_addressbook_GUI& panel, const std::string& column)
{
    for (const auto& [index, name] : panel.Columns())
        if (name == column)
            return index + 1;
    return -1;
}

bool ViewLoaded(Ctallowpine_addressbookTabView& grid)
{
    int top = 0, bottom = -1, left = 0, right = 0;
    grid.visible_cells(top, bottom, left, right);
    // An empty grid or view counts as not loaded; otherwise the loop below would find nothing
    // missing and report success.
    if (grid.rows() == 0 || bottom < top)
        return false;
    for (int row = top; row <= bottom; ++row)
        if (!grid.RowLoaded(row))
            return false;
    return true;
}

std::string Milliseconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
    return text;
}

namespace {

const char* Verdict(bool met)
{
    return met ? "MET" : "MISSED";
}

} // namespace

CVerdictTable::CVerdictTable(int rounds)
{
    std::printf(
        "\nMedians of %d rounds; each ratio is taken within a round, the reference right after the "
        "action.\n\n| what the user does | client | ratio | goal | verdict |\n|---|---|---|---|---|\n",
        rounds);
}

void CVerdictTable::Ratio(const std::string& what, const std::string& measured, double ratio,
                          const char* against, double goal)
{
    // Lower is better, and a ratio exactly on the goal still meets it.
    const bool met = ratio <= goal;
    m_allMet = m_allMet && met;
    std::printf("| %s | %s | %.2f× %s | ≤ %.1f× | %s |\n", what.c_str(), measured.c_str(), ratio, against,
                goal, Verdict(met));
}

void CVerdictTable::Limit(const std::string& what, const std::string& measured, bool met, const char* goal)
{
    m_allMet = m_allMet && met;
    std::printf("| %s | %s | | %s | %s |\n", what.c_str(), measured.c_str(), goal, Verdict(met));
}
