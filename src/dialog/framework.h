#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialog/dialog_backend.h"

// The dialog framework the window code is written against: an application object, modal
// dialogs built from templates with a message map of handlers, and controls addressed by id.
// The window system behind it is a DialogBackend (Qt widgets or headless).
namespace vantrel::dialog {

class CDialogEx;

// A control of a dialog, addressed through its id.
class CWnd {
public:
    CWnd(DialogBackend& backend, int id) : backend_(backend), id_(id) {}
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    int GetDlgCtrlID() const { return id_; }
    void SetWindowText(std::string_view text) { backend_.SetText(id_, text); }
    std::string GetWindowText() const { return backend_.Text(id_); }
    // At most maxLength characters of the text, as read into a buffer of maxLength + 1.
    std::string GetWindowText(std::size_t maxLength) const;
    void EnableWindow(bool enable) { backend_.Enable(id_, enable); }
    bool IsWindowEnabled() const { return backend_.IsEnabled(id_); }
    void SetFocus() { backend_.SetFocus(id_); }

protected:
    DialogBackend& backend_;
    int id_;
};

class CComboBox : public CWnd {
public:
    using CWnd::CWnd;
    int AddString(std::string_view text) { return backend_.ListAdd(id_, text); }
    int DeleteString(int index) { return backend_.ListDelete(id_, index); }
    int GetCount() const { return backend_.ListCount(id_); }
    std::string GetLBText(int index) const { return backend_.ListText(id_, index); }
    void SetCurSel(int index) { backend_.ListSelect(id_, index); }
    int GetCurSel() const { return backend_.ListSelection(id_); }
};

class CProgressCtrl : public CWnd {
public:
    using CWnd::CWnd;
    void SetRange32(int lower, int upper) { backend_.SetProgressRange(id_, lower, upper); }
    void SetPos(int pos) { backend_.SetProgressPos(id_, pos); }
    int GetPos() const { return backend_.ProgressPos(id_); }
};

// The menu bar, its pop-ups addressed by position.
class CMenuBar {
public:
    explicit CMenuBar(DialogBackend& backend) : backend_(backend) {}
    int GetPopupCount() const { return backend_.MenuPopupCount(); }
    void EnablePopup(int position, bool enable) { backend_.EnableMenuPopup(position, enable); }
    bool IsPopupEnabled(int position) const { return backend_.IsMenuPopupEnabled(position); }

private:
    DialogBackend& backend_;
};

class CSystemMenu {
public:
    explicit CSystemMenu(DialogBackend& backend) : backend_(backend) {}
    void AppendSeparator() { backend_.AppendSystemMenuSeparator(); }
    void AppendItem(unsigned command, std::string_view text) {
        backend_.AppendSystemMenuItem(command, text);
    }

private:
    DialogBackend& backend_;
};

// One handler of a message map. `id` selects the command, the button or the timer for the
// kinds that carry one; kAnyId matches every message of the kind.
struct MessageMapEntry {
    static constexpr std::uintptr_t kAnyId = ~std::uintptr_t{0};
    MessageKind kind;
    std::uintptr_t id;
    std::function<std::intptr_t(CDialogEx&, const Message&)> call;
};
using MessageMap = std::vector<MessageMapEntry>;

// Handler entries; D is the dialog class whose member the entry calls.
template <class D>
MessageMapEntry OnMessage(MessageKind kind, void (D::*handler)()) {
    return {kind, MessageMapEntry::kAnyId, [handler](CDialogEx& dialog, const Message&) {
                (static_cast<D&>(dialog).*handler)();
                return std::intptr_t{0};
            }};
}
template <class D>
MessageMapEntry OnCommand(unsigned command, void (D::*handler)()) {
    auto entry = OnMessage(MessageKind::Command, handler);
    entry.id = command;
    return entry;
}
template <class D>
MessageMapEntry OnClicked(int controlId, void (D::*handler)()) {
    auto entry = OnMessage(MessageKind::Clicked, handler);
    entry.id = static_cast<std::uintptr_t>(controlId);
    return entry;
}
template <class D>
MessageMapEntry OnTimerMessage(void (D::*handler)(unsigned)) {
    return {MessageKind::Timer, MessageMapEntry::kAnyId,
            [handler](CDialogEx& dialog, const Message& message) {
                (static_cast<D&>(dialog).*handler)(static_cast<unsigned>(message.wParam));
                return std::intptr_t{0};
            }};
}
template <class D>
MessageMapEntry OnSysCommandMessage(void (D::*handler)(unsigned, std::intptr_t)) {
    return {MessageKind::SysCommand, MessageMapEntry::kAnyId,
            [handler](CDialogEx& dialog, const Message& message) {
                (static_cast<D&>(dialog).*handler)(static_cast<unsigned>(message.wParam),
                                                   message.lParam);
                return std::intptr_t{0};
            }};
}
template <class D>
MessageMapEntry OnQueryDragIconMessage(const IconResource* (D::*handler)()) {
    return {MessageKind::QueryDragIcon, MessageMapEntry::kAnyId,
            [handler](CDialogEx& dialog, const Message&) {
                return reinterpret_cast<std::intptr_t>((static_cast<D&>(dialog).*handler)());
            }};
}

// Dialog data exchange: which way DoDataExchange moves the values, on which dialog.
class CDataExchange {
public:
    CDataExchange(CDialogEx& dialog, bool saveAndValidate)
        : m_pDlgWnd(&dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialogEx* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
};

// Binds a text member to the text of control `id`.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);

// A modal dialog built on a dialog template.
class CDialogEx : private DialogEvents {
public:
    explicit CDialogEx(const DialogTemplate& dialog);
    ~CDialogEx() override;
    CDialogEx(const CDialogEx&) = delete;
    CDialogEx& operator=(const CDialogEx&) = delete;

    // Creates the window on a backend of the application's platform, runs it until it
    // ends, destroys it and returns the result given to EndDialog.
    int DoModal();

    // The steps of DoModal on a backend the caller owns: Create builds the window and runs
    // OnInitDialog; RunModalLoop runs until EndDialog; DestroyWindow delivers the
    // destruction and takes the window down.
    void Create(DialogBackend& backend);
    int RunModalLoop();
    void DestroyWindow();

    void EndDialog(int result);

    // Every message goes through the message map, then the default handling; key-downs go
    // through PreTranslateMessage first.
    std::intptr_t SendMessage(const Message& message);
    bool FilterKeyDown(unsigned virtualKey) override;

    // A modal box owned by this dialog; returns the button that closed it. A window shows
    // `detail`, when there is one, below the text (see MessageBoxRequest).
    int MessageBox(std::string_view text, std::string_view caption, MessageBoxIcon icon,
                   std::string_view detail = {});

    // Runs DoDataExchange: false fills the controls from the members, true reads them back.
    void UpdateData(bool saveAndValidate = true);

protected:
    virtual const MessageMap& GetMessageMap() const;
    // Nonzero when the message is swallowed. The default is the dialog manager's: Enter
    // clicks the focused push button or sends IDOK, Escape sends IDCANCEL, both swallowed.
    virtual bool PreTranslateMessage(const Message& message);
    virtual void DoDataExchange(CDataExchange* pDX);
    // Fills the controls by data exchange. True gives the focus to the first enabled control
    // with a tab stop.
    virtual bool OnInitDialog();
    // Reads the controls back by data exchange and ends the dialog with IDOK.
    virtual void OnOK();
    virtual void OnCancel();

    // The default handling of single messages, for handlers that pass them on.
    void OnPaint() {}
    void OnClose() { OnCancel(); }
    void OnDestroy() {}
    void OnTimer(unsigned) {}
    void OnSysCommand(unsigned command, std::intptr_t lParam);

    CWnd* GetDlgItem(int id);
    int GetFocusId() const;  // the control with the keyboard focus; 0 for none
    void SetWindowText(std::string_view title);
    std::string GetWindowText() const;
    void SetIcon(const IconResource* icon, bool big);
    bool IsIconic() const;
    ClientSize GetClientRect() const;
    int GetSystemIconWidth() const;
    int GetSystemIconHeight() const;
    std::unique_ptr<PaintSurface> BeginPaint();
    CMenuBar* GetMenu();
    void DrawMenuBar();
    CSystemMenu* GetSystemMenu();
    void SetTimer(unsigned id, int periodMs);
    void KillTimer(unsigned id);
    const DialogTemplate& Template() const { return *template_; }

private:
    friend void DDX_Text(CDataExchange* pDX, int id, std::string& value);

    void Deliver(const Message& message) override;
    std::intptr_t DefaultHandling(const Message& message);
    const ControlTemplate* FindControl(int id) const;

    const DialogTemplate* template_;
    DialogBackend* backend_ = nullptr;
    std::unique_ptr<DialogBackend> ownedBackend_;
    std::map<int, std::unique_ptr<CWnd>> controls_;
    std::unique_ptr<CMenuBar> menuBar_;
    std::unique_ptr<CSystemMenu> systemMenu_;
};

// Sends Terminate to every dialog that has been created and not yet destroyed, the newest
// first. The default handling ends a dialog with kIdCancel. For the backends, on the
// user-interface thread, when the process is asked to end.
void TerminateDialogs();

// Creates dialog windows: one platform per process, chosen at start-up.
class DialogPlatform {
public:
    virtual ~DialogPlatform() = default;
    virtual std::unique_ptr<DialogBackend> CreateBackend() = 0;
    // False when nobody can operate the dialogs: a dialog that waits for the operator ends.
    virtual bool HasOperator() const { return true; }
    // Callable from any thread: brings forward the top-level window titled exactly `title`
    // (a message box counts), restored if minimised, with its active modal window. Carried
    // out on the user-interface thread; nothing happens when no window has that title.
    virtual void BringForward(std::string title) { (void)title; }
};

// The application object. Run calls InitInstance, then returns ExitInstance's result, the
// process exit status.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    int Run(DialogPlatform& platform, int argc, char** argv);
    DialogPlatform& Platform() const { return *platform_; }
    int ArgumentCount() const { return argc_; }
    char** Arguments() const { return argv_; }

    CDialogEx* m_pMainWnd = nullptr;

protected:
    virtual bool InitInstance() { return false; }
    virtual int ExitInstance() { return 0; }

private:
    DialogPlatform* platform_ = nullptr;
    int argc_ = 0;
    char** argv_ = nullptr;
};

// The application object of the process; null before one is constructed.
CWinApp* AfxGetApp();

}  // namespace vantrel::dialog
