#include "widgets/WatchedOpen.h"

#include "log/CFileLogMsg.h"
#include "platform/ShellOpen.h"

#include <FL/Fl.H>
#include <memory>

namespace watchedopen {
namespace {

// An opener that ended: the widget that started it, if it is still there, hears of a failure.
struct OpenerEnd {
    std::unique_ptr<Fl_Widget_Tracker> owner;
    std::function<void()> failed;
};

void Deliver(void* data)
{
    std::unique_ptr<OpenerEnd> end(static_cast<OpenerEnd*>(data));
    if (!end->owner->deleted() && end->failed)
        end->failed();
}

} // namespace

void Open(Fl_Widget& owner, const std::string& target, std::function<void()> failed)
{
    // The end is told with Fl::awake, which needs the toolkit's thread support: the first
    // Fl::lock on the toolkit's thread sets it up.
    static const bool threadSupport = [] {
        Fl::lock();
        return true;
    }();
    (void)threadSupport;
    auto* tracker = new Fl_Widget_Tracker(&owner);
    const bool started = platform::ShellOpen(target, [tracker, failed, target](int status) {
        const bool failure = status > 0;
        if (failure)
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "watchedopen::Open::xdg-open ended with %d for %s",
                                                   status, target.c_str());
        Fl::awake(Deliver, new OpenerEnd{std::unique_ptr<Fl_Widget_Tracker>(tracker), failure ? failed : nullptr});
    });
    if (!started) {
        delete tracker;
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "watchedopen::Open::cannot start xdg-open for %s",
                                               target.c_str());
        if (failed)
            failed();
    }
}

} // namespace watchedopen
