#pragma once
// The application object: wxWidgets' own, with its standard command-line
// handling, except that an error escaping an event handler does not end the
// main loop: it is written with its trace to the standard error stream, and
// that the toolkit's messages while it starts go there too.

#include <wx/app.h>

class UpdaterApp : public wxApp {
public:
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnExceptionInMainLoop() override;
};
