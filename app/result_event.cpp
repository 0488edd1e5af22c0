/*
 * Stores the event type and a clone of any text; Clone rebuilds both.
 */
#include "result_event.h"

ResultEvent::ResultEvent(wxEventType event, std::optional<wxString> text)
{
    SetEventType(event);
    if (text)
        data = text->Clone();
}

wxEvent* ResultEvent::Clone() const
{
    return new ResultEvent(GetEventType(), data);
}
