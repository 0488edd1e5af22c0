/*
 * Builds the updater's main window and the event channel through which the worker thread reports
 * back. define_class_members reserves one id per event type and creates the worker pool. The
 * constructor binds each id to a handler that changes a control, lays out the window, and then
 * submits the unpacking task. That task reaches the window only through the shared sending end and
 * firmware folder. The busy cursor made here lasts until a EVT_GUI_WAIT_CURSOR_DISABLE event
 * resets it.
 */
#include "frame_main.h"

#include <functional>
#include <utility>
#include <vector>

#include <wx/font.h>
#include <wx/icon.h>
#include <wx/sizer.h>

#include "common_img.h"
#include "label_fit.h"
#include "startup_trace.h"
#include "values.h"

void FrameMain::define_class_members()
{
    // These ids must exist before any FrameMain is built, since the constructor binds a handler to
    // result_event_type of each one.
    for (wxWindowIDRef* event_type :
         {&EVT_GUI_PROCESS_BTN_DISABLE, &EVT_GUI_PROCESS_BTN_ENABLE, &EVT_GUI_EXIT_BTN_DISABLE,
          &EVT_GUI_EXIT_BTN_ENABLE, &EVT_GUI_WAIT_CURSOR_DISABLE, &EVT_GUI_WAIT_CURSOR_ENABLE,
          &EVT_GUI_STATIC_TEXT_UPDATE, &EVT_GUI_SOP_BMP_UPDATE})
        *event_type = wxIdManager::ReserveId();
    // Three workers, though each window submits only one task.
    executor = std::make_unique<WorkerPool>(3);
}

FrameMain::FrameMain(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxString& name)
    : wxFrame(parent, id, Tolvane::APP_NAME, pos, _size, wxMINIMIZE_BOX | wxSYSTEM_MENU | wxCAPTION | wxCLOSE_BOX, name)
{
    startup_mark("ctor: frame created");
    // Made before any handler is bound or any task is submitted, so every post has a sending end
    // to go through.
    sending_end_ = std::make_shared<SendingEnd>(this);
    using Handler = std::function<void(ResultEvent&)>;
    // Adding an event type means reserving it above and adding its row here, or its posts find no
    // handler.
    const std::vector<std::pair<const wxWindowIDRef*, Handler>> _action_list{
        {&EVT_GUI_PROCESS_BTN_DISABLE, [this](ResultEvent&) { process_btn->Disable(); }},
        {&EVT_GUI_PROCESS_BTN_ENABLE, [this](ResultEvent&) { process_btn->Enable(); }},
        {&EVT_GUI_EXIT_BTN_DISABLE, [this](ResultEvent&) { exit_btn->Disable(); }},
        {&EVT_GUI_EXIT_BTN_ENABLE, [this](ResultEvent&) { exit_btn->Enable(); }},
        {&EVT_GUI_WAIT_CURSOR_DISABLE, [this](ResultEvent& event) { delete_wait_cursor(event); }},
        {&EVT_GUI_WAIT_CURSOR_ENABLE, [this](ResultEvent& event) { enable_wait_cursor(event); }},
        {&EVT_GUI_STATIC_TEXT_UPDATE, [this](ResultEvent& event) { update_static_text(event); }},
        {&EVT_GUI_SOP_BMP_UPDATE, [this](ResultEvent& event) { update_sop_picture(event); }},
    };
    for (const auto& [event_type, handler] : _action_list)
        Bind(result_event_type(*event_type), handler, wxID_ANY, wxID_ANY);

    // Every close goes through on_close_window, the Exit button's Close() included.
    Bind(wxEVT_CLOSE_WINDOW, &FrameMain::on_close_window, this);

    state_machine = State::wait_device_connect;

    wxIcon icon;
    icon.CopyFromBitmap(common_img::ICON.GetBitmap());
    SetIcon(icon);

    startup_mark("ctor: icon");
    // The window stays busy until the worker has unpacked and posts EVT_GUI_WAIT_CURSOR_DISABLE.
    wait = std::make_unique<wxBusyCursor>();
    startup_mark("ctor: busy cursor");

    SetSizeHints(_size, wxDefaultSize);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);

    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, _size, wxTAB_TRAVERSAL);
    sizer->Add(m_panel, 1, wxEXPAND);

    static_text = new wxStaticText(m_panel, wxID_ANY, Tolvane::_message_check_system_text, wxPoint(30, 20));
    static_text->SetFont(wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    refit_labels_when_shown(this, {static_text});
    startup_mark("ctor: panel, sizer, status line");

    const wxBitmap picture = common_img::SOP_PICTURE.GetBitmap();
    bitmap_sop = new wxStaticBitmap(m_panel, wxID_ANY, picture, wxPoint(30, 90),
                                    common_img::SOP_PICTURE.GetBitmap().GetSize(), wxSUNKEN_BORDER);
    bitmap_sop->SetBackgroundColour(*wxWHITE);
    startup_mark("ctor: picture");

    // Both buttons are placed from _size. With 645×500, Exit sits at (495, 410) and Next at (395,
    // 410).
    exit_btn = new wxButton(m_panel, wxID_ANY, "Exit", wxPoint(_size.GetWidth() - 150, _size.GetHeight() - 90));
    exit_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });

    process_btn = new wxButton(m_panel, wxID_ANY, "Next", wxPoint(_size.GetWidth() - 250, _size.GetHeight() - 90));
    // Next stays disabled until the worker posts EVT_GUI_PROCESS_BTN_ENABLE, so the device check
    // cannot start before unpacking has run.
    process_btn->Disable();
    process_btn->SetFocus();
    process_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { process_update(); });

    startup_mark("ctor: buttons");
    // This is the last step, so every control exists and every handler is bound before the worker
    // can post. The lambda copies the two shared pointers, not this.
    executor->submit([share = WorkerShare{sending_end_, firmware_folder}] { extract_fw_file(share); });
    startup_mark("ctor: handed over");
}

FrameMain::~FrameMain()
{
    // From here on the worker's reports are dropped instead of reaching us.
    sending_end_->close();
}

void FrameMain::post_message(const wxWindowIDRef& event, std::optional<wxString> data)
{
    // The same path the worker uses, so the event is handled by the handler bound to its id.
    sending_end_->post(event.GetValue(), std::move(data));
}

void FrameMain::delete_wait_cursor(ResultEvent&)
{
    // Resetting the only owner ends the busy state. Resetting again when it is already empty does
    // nothing.
    wait.reset();
}

void FrameMain::enable_wait_cursor(ResultEvent&)
{
    // The new cursor exists before the old one goes, so the busy state never lapses.
    auto busy = std::make_unique<wxBusyCursor>();
    wait = std::move(busy);
}

void FrameMain::update_static_text(ResultEvent& event)
{
    // An absent or empty text keeps the current label, so this event never blanks the status line.
    if (event.data && !event.data->empty())
        static_text->SetLabelText(*event.data);
}

void FrameMain::update_sop_picture(ResultEvent&)
{
    // The picture never changes; the event type exists for completeness.
}
