#pragma once
// wxGTK measures a static text in a newly set font only once its window is
// shown; until then the label keeps the size of its old font and clips its
// text. Refitting when the window appears gives it the size of its text.

#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <initializer_list>
#include <vector>

// With fit_width, a label whose text is wider than the window's client area
// (a system font wider than the layout was made for) gets a smaller font
// until it fits, so that no word is cut off.
inline void refit_labels_when_shown(wxTopLevelWindow* window, std::initializer_list<wxStaticText*> labels,
                                    bool fit_width = false)
{
    window->Bind(wxEVT_SHOW, [window, fit_width, labels = std::vector<wxStaticText*>(labels)](wxShowEvent& event) {
        if (event.IsShown()) {
            for (wxStaticText* label : labels) {
                label->InvalidateBestSize();
                label->SetSize(label->GetBestSize());
                while (fit_width && label->GetSize().x > window->GetClientSize().x &&
                       label->GetFont().GetPointSize() > 8) {
                    wxFont smaller = label->GetFont();
                    smaller.SetPointSize(smaller.GetPointSize() - 1);
                    label->SetFont(smaller);
                    label->InvalidateBestSize();
                    label->SetSize(label->GetBestSize());
                }
            }
        }
        event.Skip();
    });
}
