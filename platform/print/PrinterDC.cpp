/*
 * Draws a document into a PDF held in memory and queues it with the spooler once it is complete.
 * The order is CreateDC, optionally ResetDC, StartDoc, StartPage and EndPage around each page,
 * then EndDoc, or AbortDoc to drop the document. QPainter draws through QPdfWriter into a QBuffer;
 * outside a document the base class is attached to the writer with no painter.
 */
#include "platform/print/PrinterDC.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPdfWriter>

CPrinterDC::CPrinterDC() = default;

CPrinterDC::~CPrinterDC()
{
    // The painter must end before its writer is destroyed; an unfinished document is dropped, not
    // queued.
    if (m_painter.isActive())
        AbortDoc();
    Release();
}

void CPrinterDC::Release()
{
    // Detached first so that the base class keeps no pointer to the writer, which in turn goes
    // before the buffer it writes to.
    Attach(nullptr, nullptr);
    m_writer.reset();
    m_document.reset();
}

bool CPrinterDC::CreateDC(const print::DevNames& names, const print::DevMode& mode)
{
    Release();
    m_error.clear();
    const QString name = names.device.isEmpty() ? mode.deviceName : names.device;
    if (!print::FindPrinter(name, &m_printer)) {
        m_error = QStringLiteral("unknown printer");
        return false;
    }
    m_document = std::make_unique<QBuffer>();
    m_document->open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(m_document.get());
    m_writer->setCreator(QStringLiteral("Tillwright"));
    ApplyMode(mode);
    Attach(nullptr, m_writer.get());
    return true;
}

bool CPrinterDC::ResetDC(const print::DevMode& mode)
{
    if (!m_writer || m_painter.isActive())
        return false;
    ApplyMode(mode);
    Attach(nullptr, m_writer.get());
    return true;
}

void CPrinterDC::ApplyMode(const print::DevMode& mode)
{
    // For a mode with printQuality 0, paperWidth 720 and paperLength 0, the page gets the
    // printer's dpiX, a width of 72 mm and the printer's own length.
    const int dpi = mode.printQuality > 0 ? mode.printQuality : m_printer.dpiX;
    QSizeF paper = m_printer.paperMm;
    if (mode.paperWidth > 0)
        paper.setWidth(mode.paperWidth / 10.0);
    if (mode.paperLength > 0)
        paper.setHeight(mode.paperLength / 10.0);
    const QPageLayout::Orientation orientation =
        mode.orientation == print::DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait;

    m_writer->setResolution(dpi);
    // Exactly the paper asked for: a near standard size must not take its place.
    m_writer->setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                        orientation, mode.marginsMm, QPageLayout::Millimeter, QMarginsF()));
}

int CPrinterDC::StartDoc(const QString& documentName)
{
    m_error.clear();
    // Keeps JobId() from reporting the previous document's job when this one fails.
    m_job = 0;
    if (!m_writer) {
        m_error = QStringLiteral("no printer");
        return 0;
    }
    // Look again (within one command the answer is the one already given): the printer may have
    // been stopped since it was found.
    print::PrinterDescription now;
    if (!print::FindPrinter(m_printer.name, &now)) {
        m_error = QStringLiteral("unknown printer");
        return 0;
    }
    if (now.state == print::PrinterState::Stopped) {
        m_error = QStringLiteral("the printer is stopped");
        return 0;
    }
    if (!now.acceptingJobs) {
        m_error = QStringLiteral("the printer does not accept jobs");
        return 0;
    }
    m_documentName = documentName;
    m_writer->setTitle(documentName);
    if (!m_painter.begin(m_writer.get())) {
        m_error = QStringLiteral("cannot start the document");
        return 0;
    }
    Attach(&m_painter, m_writer.get());
    m_pages = 0;
    return 1;
}

int CPrinterDC::StartPage()
{
    if (!m_painter.isActive() || m_inPage)
        return 0;
    // Beginning the painter opened the first page, so three pages need newPage() twice.
    if (m_pages > 0 && !m_writer->newPage())
        return 0;
    m_inPage = true;
    return 1;
}

int CPrinterDC::EndPage()
{
    if (!m_inPage)
        return 0;
    m_inPage = false;
    ++m_pages;
    return 1;
}

int CPrinterDC::EndDoc()
{
    if (!m_painter.isActive())
        return 0;
    if (m_inPage)
        EndPage();
    // Ending the painter completes the PDF, so this has to come before the buffer is read for the
    // spooler.
    m_painter.end();
    Attach(nullptr, m_writer.get());
    QString reason;
    m_job = print::TheSpooler().SubmitJob(
        print::SpoolerJob{m_printer.name, m_document->data(), m_documentName, m_media}, &reason);
    if (m_job <= 0) {
        m_error = reason.isEmpty() ? QStringLiteral("the printer refused the job") : reason;
        return 0;
    }
    return m_job;
}

void CPrinterDC::AbortDoc()
{
    m_inPage = false;
    if (m_painter.isActive())
        m_painter.end();
    // Without a created context this passes null for both and simply detaches.
    Attach(nullptr, m_writer.get());
}
