#pragma once
// The event that carries a worker's report to the main window: an event type
// and, for the status line, a text.

#include <optional>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/windowid.h>

class ResultEvent : public wxEvent {
public:
    explicit ResultEvent(wxEventType event, std::optional<wxString> data = std::nullopt);

    // The queued copy holds its own copy of the text, so no string storage is
    // shared between the sending thread and the GUI thread.
    wxEvent* Clone() const override;

    std::optional<wxString> data;
};

// The typed tag that Bind needs for an event type held as a reserved identifier.
inline wxEventTypeTag<ResultEvent> result_event_type(const wxWindowIDRef& event)
{
    return wxEventTypeTag<ResultEvent>(event.GetValue());
}
