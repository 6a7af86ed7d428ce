#pragma once

#include "platform/print/PreviewView.h"
#include "platform/window/Dialog.h"

class CDC;
class CMyPreviewView;
class CWrapperView;
class ReceiptWindow;

// Draws one preview page for the window the frame previews.
using PreviewDrawing = void (*)(CDC& dc, CPrintInfo* info, ReceiptWindow* data);

// The window the preview lives in, since the sale window is a dialog. While it is open it has the
// screen to itself: the owner is hidden, and shown again when the frame goes.
class CMainFrame : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        AFX_IDW_PANE_FIRST = 0xE900
    };

    // Without a title the frame is called after its owner. With direct print the frame prints at
    // once instead of previewing.
    CMainFrame(PreviewDrawing draw, QWidget* owner, ReceiptWindow* data, bool directPrint,
               const QString& title = QString());
    ~CMainFrame() override;

    QWidget* Owner() const { return m_owner; }
    CWrapperView* View() const { return m_view; }
    CMyPreviewView* PreviewView() const { return m_preview; }

    void DrawPage(CDC& dc, CPrintInfo* info);
    // Takes the preview view in place of the print view.
    void SetPreviewView(CMyPreviewView* preview);
    // Ends the frame; the owner gets the screen back.
    void DestroyWindow();

protected:
    bool OnInitDialog() override;
    // Commands go to the views first.
    bool OnCommand(int id) override;
    void OnOK() override {}
    // The close box ends the preview as its close button does.
    void OnCancel() override;

private:
    PreviewDrawing m_draw;
    QWidget* m_owner;
    ReceiptWindow* m_data;
    bool m_directPrint;
    CWrapperView* m_view = nullptr;
    CMyPreviewView* m_preview = nullptr;
    bool m_destroyed = false;
};

// The print view behind the preview. It shows nothing itself; it sets the page up for the current
// printer and has the frame draw each page.
class CWrapperView : public QWidget, public CPrintView
{
    Q_OBJECT

public:
    explicit CWrapperView(CMainFrame* frame);

    bool OnPreparePrinting(CPrintInfo* info) override;
    void OnPrint(CDC& dc, CPrintInfo* info) override;
    // ID_FILE_PRINT refuses: receipts are printed from the sale window.
    bool OnCommand(int id) override;

    // Replaces this view by the preview. Reports the failure when the preview cannot start.
    bool StartPreview();

private:
    CMainFrame* m_frame;
};

// The preview as the frame shows it: closing it closes the frame, and its print button refuses.
class CMyPreviewView : public CPreviewView
{
    Q_OBJECT

public:
    explicit CMyPreviewView(CMainFrame* frame);

protected:
    void OnPreviewClose() override;
    void OnPreviewPrint() override;

private:
    CMainFrame* m_frame;
};
