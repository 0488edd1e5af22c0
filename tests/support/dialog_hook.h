#pragma once
// wxTEST_DIALOG with its failures reported through GoogleTest: include this
// instead of <wx/testing.h>.

#include <gtest/gtest.h>

#include <wx/modalhook.h>
#include <wx/string.h>

class wxTestingModalHook;

#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook
#include <wx/testing.h>

class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* function) : wxTestingModalHook(file, line, function) {}

protected:
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};
