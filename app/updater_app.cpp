#include "updater_app.h"

#include <iostream>

#include "program_error.h"

bool UpdaterApp::OnExceptionInMainLoop()
{
    // Called inside wxWidgets' catch block, so the exception can be rethrown.
    std::cerr << "Error in an event handler: " << describe_current_exception() << std::endl;
    return true;
}
