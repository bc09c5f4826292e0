#pragma once

// The parts of the client benchmark that are not its rounds: memory figures, drawing, the
// client's posts recorded and sent again, and the report's table.

#include "net/CCurl_Util.h"

#include <curl/curl.h>
#include <functional>
#include <string>
#include <vector>

class Ctallowpine_addressbook_GUI;
class Ctallowpine_addressbookTabView;
class Fl_Choice;

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long StatusKilobytes(const char* key);
// Starts the peak resident size afresh from the present one; false when the kernel refuses.
bool ResetPeakMemory();
// Draws what is damaged and waits until the X server has done it.
void DrawNow();
// Waits until the panel's request (which runs off the toolkit's thread) has been answered and shown.
void Settle(const Ctallowpine_addressbook_GUI& panel);
// Handles events until the condition holds; false when it still does not after a minute.
bool WaitUntil(const std::function<bool()>& condition);
// Chooses the entry with this text (its callback is left to the caller); false when there is none.
bool ChooseEntry(Fl_Choice* choice, const std::string& text);
// The grid's column of a contact column (the grid's first is the running number); -1 when none.
int GridColumnOf(const Ctallowpine_addressbook_GUI& panel, const std::string& column);
// Whether every row in the grid's view has its text to draw.
bool ViewLoaded(Ctallowpine_addressbookTabView& grid);

struct Post {
    std::string url;
    std::string body;
    PostOptions options;
};

// Records the client's posts while an action runs.
class CPostRecorder {
public:
    CPostRecorder();
    ~CPostRecorder();
    void Start()
    {
        m_posts.clear();
        m_recording = true;
    }
    std::vector<Post> Stop()
    {
        m_recording = false;
        return std::move(m_posts);
    }

private:
    bool m_recording = false;
    std::vector<Post> m_posts;
};

// Sends posts straight to the endpoint, one after the other on one kept connection.
class CStraightPoster {
public:
    // Without libcurl's signal handling, as the client sends.
    CStraightPoster();
    ~CStraightPoster();
    CStraightPoster(const CStraightPoster&) = delete;
    CStraightPoster& operator=(const CStraightPoster&) = delete;

    // Seconds for all of them; false when one is not answered with 200.
    bool Send(const std::vector<Post>& posts, double& seconds);

private:
    CURL* m_handle;
    std::string m_answer;
};

// "12.3 ms"
std::string Milliseconds(double seconds);

// The report's table: a row a target, and whether every one was met.
class CVerdictTable {
public:
    // Prints the table's heading for figures that are medians of so many rounds.
    explicit CVerdictTable(int rounds);
    // A figure against its reference.
    void Ratio(const std::string& what, const std::string& measured, double ratio, const char* against,
               double goal);
    // A figure against a goal of its own kind (goal: "≤ 1 s").
    void Limit(const std::string& what, const std::string& measured, bool met, const char* goal);
    bool AllMet() const { return m_allMet; }

private:
    bool m_allMet = true;
};
