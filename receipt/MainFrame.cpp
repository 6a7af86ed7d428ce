/*
 * Runs a receipt preview in a maximized frame that takes the place of its owner window. The frame
 * creates a print view, which starts a preview view and has the frame put it in its own place. A
 * page to draw goes from the print view to the frame and on to the drawing function given at
 * construction. Commands try the preview, then the print view, then the dialog, and a print
 * command only brings up a message. Closing ends in DestroyWindow, which shows the owner again and
 * ends the dialog.
 */
#include "receipt/MainFrame.h"

#include "receipt/Preview.h"
#include "receipt/PrintReceipt.h"

#include <QVBoxLayout>

CMainFrame::CMainFrame(PreviewDrawing draw, QWidget* owner, ReceiptWindow* window, bool directPrint,
                       const QString& title)
    : CDialog(nullptr), m_draw(draw), m_owner(owner), m_data(window), m_directPrint(directPrint)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    QString caption = title;
    // A given title wins; otherwise the owner's caption with a suffix is used, and a fixed text
    // when the owner has none.
    if (caption.isEmpty()) {
        const QString ownerText = GetWindowText(owner);
        caption = ownerText.isEmpty() ? QStringLiteral("打印预览") : ownerText + QStringLiteral(" (预览)");
    }
    setWindowTitle(caption);
    setGeometry(200, 200, 300, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

CMainFrame::~CMainFrame()
{
    // Covers a frame deleted without DestroyWindow, which would otherwise leave the owner hidden.
    // The owner must therefore outlive such a frame.
    if (!m_destroyed && m_owner)
        m_owner->show();
}

bool CMainFrame::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_view = new CWrapperView(this);
    m_view->setProperty("id", static_cast<int>(AFX_IDW_PANE_FIRST));
    layout()->addWidget(m_view);
    m_view->setVisible(!m_directPrint);
    if (m_owner)
        setWindowIcon(m_owner->windowIcon());
    setWindowState(Qt::WindowMaximized);
    // Leaves before a preview is made and before the owner is hidden.
    if (m_directPrint) {
        m_view->OnCommand(ID_FILE_PRINT);
        return true;
    }
    m_view->StartPreview();
    // A dialog hidden through its own setVisible would end its modal run; the sale window must
    // only leave the screen.
    if (m_owner)
        m_owner->QWidget::setVisible(false);
    return true;
}

void CMainFrame::DrawPage(CDC& dc, CPrintInfo* info)
{
    if (m_draw)
        m_draw(dc, info, m_data);
}

// Called once the preview has started. The print view is hidden, not deleted, because the preview
// goes on working through it. From here on, commands and the close box reach the preview first.
void CMainFrame::SetPreviewView(CMyPreviewView* preview)
{
    m_preview = preview;
    m_view->hide();
    layout()->addWidget(preview);
    preview->show();
}

void CMainFrame::DestroyWindow()
{
    if (m_destroyed)
        return;
    // Set before anything else, so a second call made while the owner is shown or the dialog ends
    // returns at once, and the destructor does not show the owner again.
    m_destroyed = true;
    // The owner comes back before the frame goes, so the program never runs out of windows.
    if (m_owner)
        m_owner->show();
    EndDialog(IDCANCEL);
}

// Either view may still be null: the print view exists from OnInitDialog on, the preview only
// after a successful start.
bool CMainFrame::OnCommand(int id)
{
    if (m_preview && m_preview->OnCommand(id))
        return true;
    if (m_view && m_view->OnCommand(id))
        return true;
    return CDialog::OnCommand(id);
}

void CMainFrame::OnCancel()
{
    // A running preview closes through its own command and comes back by OnPreviewClose. Without
    // one, as after a failed start, the frame is ended directly.
    if (m_preview)
        m_preview->OnCommand(AFX_ID_PREVIEW_CLOSE);
    else
        DestroyWindow();
}

CWrapperView::CWrapperView(CMainFrame* frame) : QWidget(frame), m_frame(frame) {}

bool CWrapperView::OnPreparePrinting(CPrintInfo* info)
{
    print::DevNames names;
    print::DevMode mode;
    if (!GetCurrentPrinterDevice(&names, &mode)) {
        // The failure is reported, but preparation goes on, and DoPreparePrinting decides the
        // result.
        AfxMessageBox(QStringLiteral("GetPrinterDevice called failed\n"));
    } else if (info->SetPrinter(names, mode)) {
        // The printer's own width, the estimated length.
        print::DevMode page = info->DevMode();
        page.orientation = print::DMORIENT_PORTRAIT;
        page.paperSize = print::DMPAPER_USER;
        page.paperLength = PreviewPaperLength();
        // As in a Windows DEVMODE, these flags name the members that count. The width is flagged
        // but not set, so the printer's own width goes with the custom length.
        page.fields |= print::DM_ORIENTATION | print::DM_PAPERSIZE | print::DM_PAPERLENGTH | print::DM_PAPERWIDTH;
        info->ResetDC(page);
    }
    return DoPreparePrinting(info);
}

void CWrapperView::OnPrint(CDC& dc, CPrintInfo* info)
{
    m_frame->DrawPage(dc, info);
}

bool CWrapperView::OnCommand(int id)
{
    if (id != ID_FILE_PRINT)
        return false;
    ShowMessageBox(m_frame, QStringLiteral("请使用主窗口上的“打印小票”按钮进行打印！"), QStringLiteral("提示"),
                   MB_OK | MB_ICONINFORMATION);
    // True marks the command as handled, so the frame does not pass it on to the dialog.
    return true;
}

bool CWrapperView::StartPreview()
{
    auto* preview = new CMyPreviewView(m_frame);
    if (!preview->StartPreview(this)) {
        ShowMessageBox(m_frame, kCommandFailure);
        // The frame is its parent and would keep the unused view until its own end. The frame
        // learns of a preview only when it has started.
        delete preview;
        return false;
    }
    m_frame->SetPreviewView(preview);
    return true;
}

CMyPreviewView::CMyPreviewView(CMainFrame* frame) : CPreviewView(frame), m_frame(frame) {}

void CMyPreviewView::OnPreviewClose()
{
    m_frame->DestroyWindow();
}

// Passes the command to the print view, which shows its message, and then closes the preview in
// either case.
void CMyPreviewView::OnPreviewPrint()
{
    if (PrintView())
        PrintView()->OnCommand(ID_FILE_PRINT);
    OnPreviewClose();
}
