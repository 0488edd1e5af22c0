#pragma once
// wxGTK measures a static text in a newly set font only once its window is
// shown; until then the label keeps the size of its old font and clips its
// text. Refitting when the window appears gives it the size of its text.

#include <wx/arrstr.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

// The size of a label's text in a font, measured from the font itself. The
// label's own best size cannot be used while fitting: wxGTK restyles a label
// for a font set while its window is shown only on its next layout pass, so
// until then the best size is that of the font before.
inline wxSize label_text_size(const wxStaticText& label, const wxFont& font)
{
    wxSize size;
    for (const wxString& line : wxSplit(label.GetLabelText(), '\n', '\0')) {
        int width = 0;
        int height = 0;
        label.GetTextExtent(line.empty() ? wxString(" ") : line, &width, &height, nullptr, nullptr, &font);
        size.x = std::max(size.x, width);
        size.y += height;
    }
    return size;
}

// Gives the label the largest point size, down to 8, at which its text fits
// the window's client width, and the size of its text in that font (never
// smaller than the label was made: the toolkit keeps that as its minimum).
inline void fit_label_to_width(wxTopLevelWindow& window, wxStaticText& label)
{
    const int room = window.GetClientSize().x;
    wxFont font = label.GetFont();
    wxSize text = label_text_size(label, font);
    while (text.x > room && font.GetPointSize() > 8) {
        font.SetPointSize(font.GetPointSize() - 1);
        text = label_text_size(label, font);
    }
    if (font != label.GetFont())
        label.SetFont(font);
    // A pixel more, as the toolkit's own best size has, so that rounding
    // never wraps the last word onto a line of its own.
    text.x += 1;
    text.IncTo(label.GetMinSize());
    label.SetSize(text);
}

// With fit_width, a label whose text is wider than the window's client area
// (a system font wider than the layout was made for) gets a smaller font
// until it fits, so that no word is cut off.
inline void refit_labels_when_shown(wxTopLevelWindow* window, std::initializer_list<wxStaticText*> labels,
                                    bool fit_width = false)
{
    window->Bind(wxEVT_SHOW, [window, fit_width, labels = std::vector<wxStaticText*>(labels)](wxShowEvent& event) {
        if (event.IsShown()) {
            for (wxStaticText* label : labels) {
                if (fit_width) {
                    fit_label_to_width(*window, *label);
                } else {
                    label->InvalidateBestSize();
                    label->SetSize(label->GetBestSize());
                }
            }
        }
        event.Skip();
    });
}
