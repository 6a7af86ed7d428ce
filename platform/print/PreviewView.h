#pragma once

#include "platform/print/Printers.h"

#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class CDC;
class QPrinter;
class QPrintPreviewWidget;
class QToolButton;

// Commands of printing and of the preview's toolbar.
enum PreviewCommand : int
{
    ID_FILE_PRINT = 57607,
    AFX_ID_PREVIEW_CLOSE = 58112,
    AFX_ID_PREVIEW_NUMPAGE = 58113,
    AFX_ID_PREVIEW_NEXT = 58114,
    AFX_ID_PREVIEW_PREV = 58115,
    AFX_ID_PREVIEW_PRINT = 58116,
    AFX_ID_PREVIEW_ZOOMIN = 58117,
    AFX_ID_PREVIEW_ZOOMOUT = 58118,
    AFX_ID_PREVIEW_FIT = 58119
};

// Shown when a preview cannot be started.
inline const QString kCommandFailure = QStringLiteral("命令执行失败。");

// What a print view is given while its pages are prepared and drawn: the printer the print dialog
// holds (its description blocks, once a printer was given) and the page being drawn.
class CPrintInfo
{
public:
    // Hands the print dialog a printer and creates its context. False when the spooler does not
    // know the printer; the dialog then holds nothing.
    bool SetPrinter(const print::DevNames& names, const print::DevMode& mode);
    bool HasPrinter() const { return m_hasPrinter; }
    const print::DevNames& DevNames() const { return m_names; }
    const print::DevMode& DevMode() const { return m_mode; }
    // Changes the settings of the printer context (paper, orientation); ignored without a printer.
    void ResetDC(const print::DevMode& mode);

    // Ends the page being drawn and starts the next, for a view whose drawing runs over several
    // pages. False when no further page can be started.
    bool NewPage();
    void SetPageStarter(std::function<bool()> start) { m_startPage = std::move(start); }

    int m_nCurPage = 1;

private:
    print::DevNames m_names;
    print::DevMode m_mode;
    bool m_hasPrinter = false;
    std::function<bool()> m_startPage;
};

// A view that can be printed: it prepares the printer and draws each page on it.
class CPrintView
{
public:
    virtual ~CPrintView() = default;

    // Chooses the printer and its page. False stops the printing (or preview) before it starts.
    virtual bool OnPreparePrinting(CPrintInfo* info) = 0;
    // Draws one page; dc is the page of the printer (or its picture in the preview).
    virtual void OnPrint(CDC& dc, CPrintInfo* info) = 0;
    // A command sent to the view. True when it was handled.
    virtual bool OnCommand(int) { return false; }

protected:
    // Ends the preparation. A preview without a printer shows the default page.
    bool DoPreparePrinting(CPrintInfo* info);
};

// The print preview: the standard toolbar over the pages of a print view, drawn at the printer's
// resolution on its paper. The view draws its whole document in one go, starting each further
// page with CPrintInfo::NewPage; the preview shows those pages and no others.
class CPreviewView : public QWidget
{
    Q_OBJECT

public:
    explicit CPreviewView(QWidget* parent = nullptr);
    ~CPreviewView() override;

    // Prepares the print view's printer and shows its first page. False when the view refuses.
    bool StartPreview(CPrintView* printView);
    CPrintView* PrintView() const { return m_printView; }

    // Runs a toolbar command. Close and print are left to OnPreviewClose and OnPreviewPrint.
    virtual bool OnCommand(int id);

    int CurrentPage() const;
    int PageCount() const { return m_pages; }
    bool IsTwoPages() const { return m_twoPages; }
    // The page as the preview laid it out: paper size in tenths of a millimetre, resolution.
    QSizeF PaperMm() const;
    int Resolution() const;

protected:
    virtual void OnPreviewClose() {}
    // Prints through the print view and closes the preview.
    virtual void OnPreviewPrint();

private:
    void AddButton(int id, const QString& text);
    void DrawPages(QPrinter* printer);
    void GoTo(int page);
    void UpdateButtons();

    CPrintView* m_printView = nullptr;
    CPrintInfo m_info;
    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget* m_preview = nullptr;
    QWidget* m_toolbar = nullptr;
    int m_pages = 1;
    bool m_twoPages = false;
};
