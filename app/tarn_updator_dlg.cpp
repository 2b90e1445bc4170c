/*
 * Handles the updater window's side of a run. The dialog is the IWindowOps that CRunWindow drives,
 * and each window operation it implements is passed to m_ui.Run instead of touching a control
 * directly. OnInitDialog lists the ports and initialises the engine before the user can press
 * Execute. OnCancel guards a close during a run, and OnDestroy shuts the engine down.
 */
#include "app/tarn_updator_dlg.h"

#include "app/about_dlg.h"
#include "app/tarn_updator_app.h"
#include "resources/dialog_templates.h"
#include "resources/icons/app_icon.h"
#include "resources/string_table.h"

namespace {

constexpr char kStopQuestion[] =
    "A firmware update is in progress.\n\n"
    "Stopping now leaves the unit's firmware incomplete; the unit must then be updated "
    "again.\n\n"
    "Stop the update anyway?";

// Called from the member initialiser list, so the icon handle is ready before OnInitDialog sets it
// on the window.
HICON LoadAppIcon() {
    rx::RegisterIconResources();
    return AfxLoadIcon(rx::IDR_MAINFRAME);
}

}  // namespace

CTarnUpdatorDlg::CTarnUpdatorDlg(CWnd* parent) : CTarnUpdatorDlg(parent, EngineTimings{}) {}

// m_engine is given m_runWindow, which is declared before it and is therefore already constructed
// at this point.
CTarnUpdatorDlg::CTarnUpdatorDlg(CWnd* parent, EngineTimings timings)
    : CDialog(rx::UpdaterDialogTemplate(), parent),
      m_hIcon(LoadAppIcon()),
      m_engine(m_runWindow, timings) {}

// The engine is shut down here as well as in OnDestroy, so its worker is also stopped when the
// dialog object goes away.
CTarnUpdatorDlg::~CTarnUpdatorDlg() {
    m_engine.Shutdown();
}

void CTarnUpdatorDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_Control(exchange, rx::IDC_MIDI_IN, m_midiInList);
    DDX_Control(exchange, rx::IDC_MIDI_OUT, m_midiOutList);
    DDX_Control(exchange, rx::IDC_PROGRESS, m_progress);
    DDX_Control(exchange, IDOK, m_execute);
    DDX_Control(exchange, rx::IDC_STATUS, m_status);
    DDX_Control(exchange, rx::IDC_RESCAN, m_rescan);
    DDX_Control(exchange, rx::IDC_PICTURE, m_picture);
    DDX_Control(exchange, rx::IDC_STEP, m_step);
}

BOOL CTarnUpdatorDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* menu = GetSystemMenu(0)) {
        const char* about = rx::LoadStringText(rx::IDS_ABOUTBOX);
        // An empty About string adds neither the separator nor the menu item, so the window menu
        // stays unchanged.
        if (*about != '\0') {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    // The same icon is set as both the large (1) and the small (0) window icon.
    SetIcon(m_hIcon, 1);
    SetIcon(m_hIcon, 0);

    ScanPorts();
    m_engine.Initialise();
    // The progress bar starts at 0 to 100; SetProgressRange can change this later from a run.
    m_progress.SetRange32(0, 100);
    // The caption carries the instance number: the second copy shows "TAVO RX-300 v3.10 Updater
    // (2)", and a number of 0 (no slot held) is formatted as " (0)".
    SetWindowText(InstanceTitle(CurrentInstanceNumber()).c_str());
    return 1;
}

void CTarnUpdatorDlg::OnCommand(UINT id) {
    if (id == IDOK) {
        OnExecute();
    } else if (id == static_cast<UINT>(rx::IDC_RESCAN)) {
        OnRescanDevice();
    } else {
        CDialog::OnCommand(id);
    }
}

void CTarnUpdatorDlg::OnSysCommand(UINT id) {
    // The low four bits of a system command are used by the system, so they are masked off before
    // comparing with IDM_ABOUTBOX (0x0010).
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id);
}

// Both list selections go to the engine unchanged, as its input and output port indices.
void CTarnUpdatorDlg::OnExecute() {
    (void)m_engine.Execute(m_midiInList.GetCurSel(), m_midiOutList.GetCurSel());
}

void CTarnUpdatorDlg::OnRescanDevice() {
    ScanPorts();
    // After a rescan, Execute is enabled again, whatever state an earlier run left it in.
    EnableExecute(true);
}

void CTarnUpdatorDlg::OnCancel() {
    // Outside a run the window closes without asking; during a run it closes only on a Yes.
    if (m_engine.IsBusy() && !UserAgreesToStop()) {
        return;
    }
    CDialog::OnCancel();
}

// "No" is the default, so that a stray Return or Escape in the box keeps the run going. A run
// that ends while the box is up changes nothing: Yes still closes the window.
bool CTarnUpdatorDlg::UserAgreesToStop() {
    // A close request that arrives while the question is showing is refused at once, instead of
    // opening a second box.
    if (m_askingToStop) {
        return false;
    }
    m_askingToStop = true;
    const int answer = MessageBoxA(this, kStopQuestion, GetWindowText().c_str(),
                                   MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
    m_askingToStop = false;
    return answer == IDYES;
}

// The engine closes the ports, wakes a waiting run with 255 and joins the worker; Closing()
// comes first, so a worker blocked in a window operation is let go instead of deadlocking.
void CTarnUpdatorDlg::OnDestroy() {
    m_engine.Shutdown();
}

void CTarnUpdatorDlg::RestoreControls() {
    // Like every window operation below, the change is run through m_ui rather than directly on
    // the calling thread.
    m_ui.Run([this] {
        m_midiInList.EnableWindow(1);
        m_midiOutList.EnableWindow(1);
        m_execute.EnableWindow(1);
        m_rescan.EnableWindow(1);
    });
}

void CTarnUpdatorDlg::DisableControls() {
    m_ui.Run([this] {
        m_midiInList.EnableWindow(0);
        m_midiOutList.EnableWindow(0);
        m_execute.EnableWindow(0);
        m_rescan.EnableWindow(0);
    });
}

void CTarnUpdatorDlg::EnableExecute(bool enable) {
    m_ui.Run([this, enable] { m_execute.EnableWindow(enable ? 1 : 0); });
}

void CTarnUpdatorDlg::SetStatusText(const std::string& text) {
    // text is captured by value, so the lambda keeps its own copy even if it runs after the
    // caller's string is gone.
    m_ui.Run([this, text] { m_status.SetWindowText(text.c_str()); });
}

void CTarnUpdatorDlg::SetStepText(const std::string& text) {
    m_ui.Run([this, text] { m_step.SetWindowText(text.c_str()); });
}

void CTarnUpdatorDlg::SetProgressRange(std::int32_t lower, std::int32_t upper) {
    m_ui.Run([this, lower, upper] { m_progress.SetRange32(lower, upper); });
}

void CTarnUpdatorDlg::SetProgressPos(std::int32_t position) {
    m_ui.Run([this, position] { m_progress.SetPos(position); });
}

void CTarnUpdatorDlg::ShowErrorBox(const std::string& text) {
    m_ui.Run([this, text] {
        MessageBoxA(this, text.c_str(), rx::LoadStringText(rx::IDS_ERROR_CAPTION),
                    MB_OK | MB_ICONSTOP);
    });
}

void CTarnUpdatorDlg::Closing() {
    m_ui.Close();
}
