/*
 * Runs modal dialogs built from templates on top of an exchangeable window backend. DoModal takes
 * a backend from the application's platform, Create wraps the template's controls, and messages
 * then go through the dialog's map to a handler, or to DefaultHandling when no entry matches. Two
 * process-wide variables hold this together: the current application, whose Run must have set the
 * platform before DoModal is called, and the list of live dialogs that TerminateDialogs walks.
 */
#include "dialog/framework.h"

#include <algorithm>
#include <vector>

namespace vantrel::dialog {
namespace {

CWinApp* currentApp = nullptr;
// Dialogs from Create to DestroyWindow, oldest first. The user-interface thread's alone.
std::vector<CDialogEx*> liveDialogs;

// Does nothing for a dialog that is not listed, so DestroyWindow and the destructor can both call
// it.
void Forget(CDialogEx* dialog) {
    liveDialogs.erase(std::remove(liveDialogs.begin(), liveDialogs.end(), dialog), liveDialogs.end());
}

}  // namespace

std::string CWnd::GetWindowText(std::size_t maxLength) const {
    std::string text = backend_.Text(id_);
    if (text.size() > maxLength) text.resize(maxLength);
    return text;
}

// Only the address of the template is kept, so the template must outlive the dialog.
CDialogEx::CDialogEx(const DialogTemplate& dialog) : template_(&dialog) {}

// Keeps TerminateDialogs from reaching a dead object when DestroyWindow was not called. No Destroy
// message is sent here: the derived class and its handlers are already gone.
CDialogEx::~CDialogEx() { Forget(this); }

int CDialogEx::DoModal() {
    auto backend = AfxGetApp()->Platform().CreateBackend();
    Create(*backend);
    // Ownership moves only after Create; until then the local variable keeps the backend alive and
    // backend_ points to it.
    ownedBackend_ = std::move(backend);
    int result = RunModalLoop();
    DestroyWindow();
    return result;
}

void CDialogEx::Create(DialogBackend& backend) {
    backend_ = &backend;
    // Listed before the window is built, so a Terminate that comes during OnInitDialog reaches
    // this dialog as well.
    liveDialogs.push_back(this);
    backend.Create(*template_, *this);
    for (const auto& control : template_->controls) {
        std::unique_ptr<CWnd> wnd;
        switch (control.kind) {
            case ControlKind::DropDownList:
                wnd = std::make_unique<CComboBox>(backend, control.id);
                break;
            case ControlKind::ProgressBar:
                wnd = std::make_unique<CProgressCtrl>(backend, control.id);
                break;
            case ControlKind::StaticText:
            case ControlKind::PushButton:
            case ControlKind::Bitmap:
                wnd = std::make_unique<CWnd>(backend, control.id);
                break;
        }
        // Controls with the same id share one entry and the last one's wrapper stays, whereas
        // FindControl returns the first template entry.
        controls_[control.id] = std::move(wnd);
    }
    if (template_->menu != nullptr) menuBar_ = std::make_unique<CMenuBar>(backend);
    if (backend.HasSystemMenu()) systemMenu_ = std::make_unique<CSystemMenu>(backend);
    // The wrappers and menus exist by now, so OnInitDialog may use them. False means the focus is
    // to be left as it is.
    if (OnInitDialog()) {
        for (const auto& control : template_->controls) {
            if ((control.style & kStyleTabStop) != 0 && backend.IsEnabled(control.id)) {
                backend.SetFocus(control.id);
                break;
            }
        }
    }
}

int CDialogEx::RunModalLoop() { return backend_->RunModal(); }

void CDialogEx::DestroyWindow() {
    // Makes a second call harmless, as well as a call before Create.
    if (backend_ == nullptr) return;
    Forget(this);
    // Sent while the backend and the wrappers still exist, so a Destroy handler can read the
    // controls.
    SendMessage({MessageKind::Destroy});
    backend_->DestroyWindow();
    // The wrappers hold references to the backend and therefore go first. The last reset frees the
    // backend only if DoModal created it; one passed to Create remains the caller's.
    controls_.clear();
    menuBar_.reset();
    systemMenu_.reset();
    backend_ = nullptr;
    ownedBackend_.reset();
}

void CDialogEx::EndDialog(int result) { backend_->EndDialog(result); }

// The first matching entry wins and its result is returned, so an entry for one id must stand
// before a kAnyId entry of the same kind. The default handling is skipped unless the handler calls
// it.
std::intptr_t CDialogEx::SendMessage(const Message& message) {
    for (const auto& entry : GetMessageMap()) {
        if (entry.kind != message.kind) continue;
        if (entry.id != MessageMapEntry::kAnyId && entry.id != message.wParam) continue;
        return entry.call(*this, message);
    }
    return DefaultHandling(message);
}

void CDialogEx::Deliver(const Message& message) { SendMessage(message); }

bool CDialogEx::FilterKeyDown(unsigned virtualKey) {
    return PreTranslateMessage({MessageKind::KeyDown, virtualKey});
}

// The static gives the returned reference a lasting target. With this empty map every message
// takes the default handling.
const MessageMap& CDialogEx::GetMessageMap() const {
    static const MessageMap empty;
    return empty;
}

bool CDialogEx::PreTranslateMessage(const Message& message) {
    if (message.kind != MessageKind::KeyDown) return false;
    if (message.wParam == vk::kReturn) {
        // With the focus on push button 5, Enter sends Clicked 5; with it on a list, or on no
        // control, Enter sends Command with kIdOk.
        const ControlTemplate* focus = FindControl(backend_->FocusId());
        if (focus != nullptr && focus->kind == ControlKind::PushButton) {
            SendMessage({MessageKind::Clicked, static_cast<std::uintptr_t>(focus->id)});
        } else {
            SendMessage({MessageKind::Command, kIdOk});
        }
        return true;
    }
    if (message.wParam == vk::kEscape) {
        SendMessage({MessageKind::Command, kIdCancel});
        return true;
    }
    return false;
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(id);
    // An id without a control is skipped, leaving the value unchanged.
    if (control == nullptr) return;
    if (pDX->m_bSaveAndValidate) value = control->GetWindowText();
    else control->SetWindowText(value);
}

void CDialogEx::UpdateData(bool saveAndValidate) {
    CDataExchange exchange(*this, saveAndValidate);
    DoDataExchange(&exchange);
}

void CDialogEx::DoDataExchange(CDataExchange*) {}

bool CDialogEx::OnInitDialog() {
    UpdateData(false);
    return true;
}

// The controls are read before the dialog ends, while they still exist, so the members hold the
// input when DoModal returns. OnCancel leaves the members as they were.
void CDialogEx::OnOK() {
    UpdateData(true);
    EndDialog(kIdOk);
}

void CDialogEx::OnCancel() { EndDialog(kIdCancel); }

void CDialogEx::OnSysCommand(unsigned command, std::intptr_t) {
    // The low four bits are masked off because Windows uses them internally: 0xF063 still counts
    // as 0xF060. Close goes through the message map, so a dialog can handle it itself.
    if ((command & 0xFFF0u) == kScClose) SendMessage({MessageKind::Close});
}

std::intptr_t CDialogEx::DefaultHandling(const Message& message) {
    switch (message.kind) {
        case MessageKind::Command:
        case MessageKind::Clicked:
            if (message.wParam == kIdOk) OnOK();
            if (message.wParam == kIdCancel) OnCancel();
            break;
        case MessageKind::SysCommand:
            OnSysCommand(static_cast<unsigned>(message.wParam), message.lParam);
            break;
        case MessageKind::Close:
            OnClose();
            break;
        case MessageKind::Terminate:
            // Ends the dialog directly instead of through OnCancel, so an override of OnCancel
            // cannot hold up the end of the process.
            EndDialog(kIdCancel);
            break;
        case MessageKind::IconEraseBkgnd:
            // The sender passes the surface's address as an integer; it must stay valid during the
            // call. The result 1 reports the background as erased.
            reinterpret_cast<PaintSurface*>(message.wParam)->EraseIconBackground();
            return 1;
        case MessageKind::KeyDown:
        case MessageKind::Timer:
        case MessageKind::Paint:
        case MessageKind::QueryDragIcon:
        case MessageKind::Destroy:
            break;
    }
    // For QueryDragIcon, whose handlers return an icon's address, 0 reads as no icon.
    return 0;
}

const ControlTemplate* CDialogEx::FindControl(int id) const {
    for (const auto& control : template_->controls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

// Null for an unknown id and outside the time between Create and DestroyWindow. The dialog owns
// the control, so don't keep the pointer beyond that.
CWnd* CDialogEx::GetDlgItem(int id) {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second.get();
}

int CDialogEx::GetFocusId() const { return backend_->FocusId(); }

void CDialogEx::SetWindowText(std::string_view title) { backend_->SetTitle(title); }

std::string CDialogEx::GetWindowText() const { return backend_->Title(); }

void CDialogEx::SetIcon(const IconResource* icon, bool big) {
    if (icon != nullptr) backend_->SetIcon(*icon, big);
}

bool CDialogEx::IsIconic() const { return backend_->IsMinimized(); }

ClientSize CDialogEx::GetClientRect() const { return backend_->Client(); }

int CDialogEx::GetSystemIconWidth() const { return backend_->SystemIconWidth(); }

int CDialogEx::GetSystemIconHeight() const { return backend_->SystemIconHeight(); }

std::unique_ptr<PaintSurface> CDialogEx::BeginPaint() { return backend_->BeginPaint(); }

CMenuBar* CDialogEx::GetMenu() { return menuBar_.get(); }

void CDialogEx::DrawMenuBar() { backend_->RedrawMenuBar(); }

CSystemMenu* CDialogEx::GetSystemMenu() { return systemMenu_.get(); }

void CDialogEx::SetTimer(unsigned id, int periodMs) { backend_->SetTimer(id, periodMs); }

void CDialogEx::KillTimer(unsigned id) { backend_->KillTimer(id); }

int CDialogEx::MessageBox(std::string_view text, std::string_view caption, MessageBoxIcon icon,
                          std::string_view detail) {
    // The request takes the caption first, the reverse of this method's parameters.
    return backend_->MessageBox(
        {std::string(caption), std::string(text), icon, std::string(detail)});
}

void TerminateDialogs() {
    // A handler may end or destroy dialogs: each is looked up again before it is sent the message.
    const std::vector<CDialogEx*> dialogs = liveDialogs;
    // Walks a copy, since handlers may change the live list. Each address is looked up before it
    // is used, and dialogs opened meanwhile are not in the copy.
    for (auto dialog = dialogs.rbegin(); dialog != dialogs.rend(); ++dialog) {
        if (std::find(liveDialogs.begin(), liveDialogs.end(), *dialog) == liveDialogs.end()) continue;
        (*dialog)->SendMessage({MessageKind::Terminate});
    }
}

CWinApp::CWinApp() { currentApp = this; }

CWinApp::~CWinApp() {
    // If a second application object was constructed later, destroying the first leaves the second
    // current.
    if (currentApp == this) currentApp = nullptr;
}

int CWinApp::Run(DialogPlatform& platform, int argc, char** argv) {
    platform_ = &platform;
    argc_ = argc;
    argv_ = argv;
    // The platform must be set by now, since a dialog run from InitInstance asks it for a backend.
    // The result of InitInstance is ignored; ExitInstance alone gives the status.
    InitInstance();
    return ExitInstance();
}

CWinApp* AfxGetApp() { return currentApp; }

}  // namespace vantrel::dialog
