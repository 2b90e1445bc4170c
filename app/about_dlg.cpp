/*
 * Shows the About box: the dialog is built from its template, DoDataExchange binds the product and
 * firmware-image controls to their IDs, and OnInitDialog then fills both controls with text.
 */
#include "app/about_dlg.h"

#include "resources/build_info.h"
#include "resources/dialog_templates.h"

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(rx::AboutDialogTemplate(), parent) {}

void CAboutDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_Control(exchange, rx::IDC_PRODUCT, m_product);
    DDX_Control(exchange, rx::IDC_FIRMWARE_IMAGES, m_firmwareImages);
}

// The same product text in every instance.
BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_product.SetWindowText("TAVO RX-300 v3.10 Updater");
    m_firmwareImages.SetWindowText(rx::FirmwareImagesLine().c_str());
    return 1;
}
