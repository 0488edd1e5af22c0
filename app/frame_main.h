#pragma once
// The updater's one window and the state the update shares: the controls, the
// step of the update, the firmware folder and the busy cursor.

#include <filesystem>
#include <memory>
#include <optional>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/windowid.h>

#include "guarded_path.h"
#include "platform.h"
#include "result_event.h"
#include "sending_end.h"
#include "worker_pool.h"

class FrameMain : public wxFrame {
public:
    // The window's size, its minimum size and the base of the button positions.
    static inline const wxSize _size{645, 500};

    // The event channel's types, reserved once per process by define_class_members().
    static inline wxWindowIDRef EVT_GUI_PROCESS_BTN_DISABLE;
    static inline wxWindowIDRef EVT_GUI_PROCESS_BTN_ENABLE;
    static inline wxWindowIDRef EVT_GUI_EXIT_BTN_DISABLE;
    static inline wxWindowIDRef EVT_GUI_EXIT_BTN_ENABLE;
    static inline wxWindowIDRef EVT_GUI_WAIT_CURSOR_DISABLE;
    static inline wxWindowIDRef EVT_GUI_WAIT_CURSOR_ENABLE;
    static inline wxWindowIDRef EVT_GUI_STATIC_TEXT_UPDATE;
    static inline wxWindowIDRef EVT_GUI_SOP_BMP_UPDATE;

    // The worker pool that runs the unpacking; it outlives every window.
    static inline std::unique_ptr<WorkerPool> executor;

    // Reserves the event types in order and creates the worker pool; call once
    // per process, before the application object exists.
    static void define_class_members();

    // What the unpacking task holds of the window: its share of the sending end
    // and of the firmware folder, both of which outlive the window if need be.
    struct WorkerShare {
        std::shared_ptr<SendingEnd> sending_end;
        std::shared_ptr<GuardedPath> firmware_folder;
    };

    bool firmware_flashed = false;
    std::shared_ptr<GuardedPath> firmware_folder = std::make_shared<GuardedPath>();
    wxStaticText* static_text = nullptr;
    wxStaticBitmap* bitmap_sop = nullptr;
    wxButton* exit_btn = nullptr;
    wxButton* process_btn = nullptr;
    std::unique_ptr<wxBusyCursor> wait;

    void delete_wait_cursor(ResultEvent& event);
    void enable_wait_cursor(ResultEvent& event);
    void update_static_text(ResultEvent& event);
    void update_sop_picture(ResultEvent& event);

    // Builds the window hidden and busy, with "Next" disabled, and hands the
    // unpacking to the worker pool as its last step.
    explicit FrameMain(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                       const wxString& name = wxASCII_STR(wxFrameNameStr));
    ~FrameMain() override;

    void on_close_window(wxCloseEvent& event);

    // Queues an event on this window from any thread; failures are logged.
    void post_message(const wxWindowIDRef& event, std::optional<wxString> data = std::nullopt);

    // The worker's task: makes the firmware folder ready, then reports.
    static void extract_fw_file(const WorkerShare& share);

    // Shows the success dialog and returns once the user has dismissed it.
    void show_finished_msgbox();

    enum class State { wait_device_connect = 1, checking_vmm5210 = 2, flashing_device = 3 };
    State state_machine = State::wait_device_connect;
    wxPanel* m_panel = nullptr;

    // The click of "Next": the device check, then the flashing step.
    void process_update();

private:
    // The flashing step, in the firmware folder the device check held; it
    // returns to the start folder through its hold.
    void run_flashing_step(const platform::FolderHold& start_folder, const platform::FolderHold& folder);
    void report_dock_not_found();

    std::shared_ptr<SendingEnd> sending_end_;
};
