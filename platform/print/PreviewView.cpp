/*
 * Shows a print view's document on screen by letting it draw into a PDF-format QPrinter that a
 * QPrintPreviewWidget displays. StartPreview has the view fill a CPrintInfo, turns the chosen
 * printer and mode into a page layout and builds the preview widget. The widget then asks for its
 * pages through DrawPages, which runs the view's OnPrint and counts pages as the view calls
 * NewPage. Toolbar clicks go through the virtual OnCommand, and page changes come back to
 * UpdateButtons. Until StartPreview has succeeded once, navigation and zoom have nothing to act
 * on.
 */
#include "platform/print/PreviewView.h"

#include "platform/gdi/PainterDC.h"
#include "platform/window/Dialog.h"

#include <QGraphicsView>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// Looks up the device named in names, or mode.deviceName when that is empty. On failure the blocks
// of an earlier printer stay in m_names and m_mode, so HasPrinter() has to be checked before they
// are read.
bool CPrintInfo::SetPrinter(const print::DevNames& names, const print::DevMode& mode)
{
    print::PrinterDescription printer;
    const QString name = names.device.isEmpty() ? mode.deviceName : names.device;
    m_hasPrinter = print::FindPrinter(name, &printer);
    if (m_hasPrinter) {
        m_names = names;
        m_mode = mode;
    }
    return m_hasPrinter;
}

// StartPreview reads the mode once, after OnPreparePrinting returns, so a change made later, from
// OnPrint for instance, does not alter a page already laid out.
void CPrintInfo::ResetDC(const print::DevMode& mode)
{
    if (m_hasPrinter)
        m_mode = mode;
}

bool CPrintInfo::NewPage()
{
    return m_startPage && m_startPage();
}

bool CPrintView::DoPreparePrinting(CPrintInfo*)
{
    return true;
}

CPreviewView::CPreviewView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // AddButton appends to this bar's layout, so the bar has to exist before the first button is
    // added.
    m_toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(4, 2, 4, 2);
    AddButton(AFX_ID_PREVIEW_PRINT, QStringLiteral("打印(&P)..."));
    AddButton(AFX_ID_PREVIEW_NEXT, QStringLiteral("下一页(&N)"));
    AddButton(AFX_ID_PREVIEW_PREV, QStringLiteral("上一页(&V)"));
    AddButton(AFX_ID_PREVIEW_NUMPAGE, QStringLiteral("两页(&T)"));
    AddButton(AFX_ID_PREVIEW_ZOOMIN, QStringLiteral("放大(&I)"));
    AddButton(AFX_ID_PREVIEW_ZOOMOUT, QStringLiteral("缩小(&O)"));
    AddButton(AFX_ID_PREVIEW_FIT, QStringLiteral("整页(&W)"));
    AddButton(AFX_ID_PREVIEW_CLOSE, QStringLiteral("关闭(&C)"));
    bar->addStretch(1);
    layout->addWidget(m_toolbar);
}

CPreviewView::~CPreviewView() = default;

void CPreviewView::AddButton(int id, const QString& text)
{
    auto* button = new QToolButton(m_toolbar);
    button->setText(text);
    // UpdateButtons recognises a button by this property, not by its text, which can change.
    button->setProperty("id", id);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(button, &QToolButton::clicked, this, [this, id] { RunCommand(this, [&] { OnCommand(id); }); });
    m_toolbar->layout()->addWidget(button);
}

bool CPreviewView::StartPreview(CPrintView* printView)
{
    if (!printView)
        return false;
    // Preparing the page asks the spooler once for the printer.
    print::SpoolerCommand command;
    m_printView = printView;
    // A fresh block, so no printer of an earlier preview carries over. A refusal below returns
    // before m_printer and m_preview are touched.
    m_info = CPrintInfo();
    if (!printView->OnPreparePrinting(&m_info))
        return false;

    // Without a printer the page is the default one, at the screen's resolution.
    m_printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    m_printer->setOutputFormat(QPrinter::PdfFormat);
    if (m_info.HasPrinter()) {
        const print::DevMode& mode = m_info.DevMode();
        print::PrinterDescription printer;
        print::FindPrinter(m_info.DevNames().device.isEmpty() ? mode.deviceName : m_info.DevNames().device, &printer);
        // A positive print quality is taken as dots per inch; zero or a negative value falls back
        // to the printer's own. Paper sizes in the mode are tenths of a millimetre: a width of 800
        // gives 80 mm, and 0 keeps the printer's width.
        const int dpi = mode.printQuality > 0 ? mode.printQuality : printer.dpiX;
        QSizeF paper = printer.paperMm;
        if (mode.paperWidth > 0)
            paper.setWidth(mode.paperWidth / 10.0);
        if (mode.paperLength > 0)
            paper.setHeight(mode.paperLength / 10.0);
        const QPageLayout::Orientation orientation =
            mode.orientation == print::DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait;
        // The last argument of the layout sets the minimum margins to zero, so the mode's margins
        // are not raised.
        m_printer->setResolution(dpi);
        // Exactly the paper asked for: a near standard size must not take its place.
        m_printer->setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                             orientation, mode.marginsMm, QPageLayout::Millimeter, QMarginsF()));
    }

    delete m_preview;
    m_preview = new QPrintPreviewWidget(m_printer.get(), this);
    m_preview->setZoomMode(QPrintPreviewWidget::FitInView);
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { DrawPages(p); });
    connect(m_preview, &QPrintPreviewWidget::previewChanged, this, [this] { UpdateButtons(); });
    // Scrolling changes the current page too.
    if (auto* view = m_preview->findChild<QGraphicsView*>())
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateButtons(); });
    layout()->addWidget(m_preview);
    m_pages = 1;
    m_twoPages = false;
    m_preview->updatePreview();
    UpdateButtons();
    return true;
}

void CPreviewView::DrawPages(QPrinter* printer)
{
    QPainter painter;
    if (!m_printView || !painter.begin(printer))
        return;
    CPainterDC dc(&painter, printer);
    m_info.m_nCurPage = 1;
    // The starter refers to locals of this call, so it is cleared again once OnPrint is done. The
    // painter's begin has opened page 1 already: a view that calls NewPage twice with success ends
    // at m_nCurPage 3, which becomes m_pages.
    m_info.SetPageStarter([&] {
        if (!printer->newPage())
            return false;
        ++m_info.m_nCurPage;
        return true;
    });
    RunCommand(this, [&] { m_printView->OnPrint(dc, &m_info); });
    m_info.SetPageStarter({});
    m_pages = m_info.m_nCurPage;
    painter.end();
}

void CPreviewView::GoTo(int page)
{
    // max lets page 1 through while the widget reports no pages. Without a preview CurrentPage()
    // is 0, and both Next and Previous end here.
    if (!m_preview || page < 1 || page > std::max(1, m_preview->pageCount()))
        return;
    m_preview->setCurrentPage(page);
    UpdateButtons();
}

int CPreviewView::CurrentPage() const
{
    return m_preview ? m_preview->currentPage() : 0;
}

QSizeF CPreviewView::PaperMm() const
{
    return m_printer ? m_printer->pageLayout().fullRect(QPageLayout::Millimeter).size() : QSizeF();
}

int CPreviewView::Resolution() const
{
    return m_printer ? m_printer->resolution() : 0;
}

void CPreviewView::UpdateButtons()
{
    const auto buttons = m_toolbar->findChildren<QToolButton*>();
    // Buttons with other ids are left as they are. The page-mode button names what the next press
    // will do, not the mode shown.
    for (QToolButton* b : buttons) {
        const int id = b->property("id").toInt();
        if (id == AFX_ID_PREVIEW_PREV)
            b->setEnabled(CurrentPage() > 1);
        else if (id == AFX_ID_PREVIEW_NEXT)
            b->setEnabled(m_preview && CurrentPage() < m_preview->pageCount());
        else if (id == AFX_ID_PREVIEW_NUMPAGE)
            b->setText(m_twoPages ? QStringLiteral("一页(&O)") : QStringLiteral("两页(&T)"));
    }
}

bool CPreviewView::OnCommand(int id)
{
    switch (id) {
    case AFX_ID_PREVIEW_CLOSE:
        OnPreviewClose();
        return true;
    case AFX_ID_PREVIEW_PRINT:
        OnPreviewPrint();
        return true;
    case AFX_ID_PREVIEW_NEXT:
        GoTo(CurrentPage() + 1);
        return true;
    case AFX_ID_PREVIEW_PREV:
        GoTo(CurrentPage() - 1);
        return true;
    case AFX_ID_PREVIEW_NUMPAGE:
        if (m_preview) {
            m_twoPages = !m_twoPages;
            // Side by side, the first page on the left.
            m_preview->setViewMode(m_twoPages ? QPrintPreviewWidget::AllPagesView
                                              : QPrintPreviewWidget::SinglePageView);
            // Selects the page again in the new mode, raising 0 to 1; GoTo then refreshes the
            // button's text.
            GoTo(std::max(1, CurrentPage()));
        }
        return true;
    case AFX_ID_PREVIEW_ZOOMIN:
        if (m_preview)
            m_preview->zoomIn(1.25);
        return true;
    case AFX_ID_PREVIEW_ZOOMOUT:
        if (m_preview)
            m_preview->zoomOut(1.25);
        return true;
    case AFX_ID_PREVIEW_FIT:
        if (m_preview)
            m_preview->fitInView();
        return true;
    default:
        return false;
    }
}

void CPreviewView::OnPreviewPrint()
{
    // Whether the view handled the command is not looked at: the preview closes either way.
    if (m_printView)
        m_printView->OnCommand(ID_FILE_PRINT);
    OnPreviewClose();
}
