#pragma once
// wxTEST_DIALOG with its failures reported through GoogleTest: include this
// instead of <wx/testing.h>.

#include <gtest/gtest.h>

#include <functional>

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

// Looks at a dialog while the code under test has it "shown", then answers it.
template <class T>
class ExpectInspected : public wxExpectModalBase<T, ExpectInspected<T>> {
public:
    explicit ExpectInspected(std::function<void(T&)> inspect, int answer = wxID_OK)
        : inspect_(std::move(inspect)), answer_(answer)
    {
    }

protected:
    int OnInvoked(T* dialog) const override
    {
        inspect_(*dialog);
        return answer_;
    }

private:
    std::function<void(T&)> inspect_;
    int answer_;
};
