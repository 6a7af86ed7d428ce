#pragma once

#include "platform/gdi/PainterDC.h"
#include "platform/print/Printers.h"

#include <QPainter>
#include <memory>

class QPdfWriter;
class QBuffer;

// A printer context: one document of pages for one printer, drawn at the printer's resolution on
// its paper, then handed to the spooler. The document is made whole in memory before it is queued,
// so a printer that fails half-way never receives half a receipt, and no receipt is ever left in
// a file.
class CPrinterDC : public CPainterDC
{
public:
    CPrinterDC();
    ~CPrinterDC() override;

    // A context for the printer the blocks name, with the paper and resolution they give. False when
    // the spooler does not know the printer.
    bool CreateDC(const print::DevNames& names, const print::DevMode& mode);
    bool IsCreated() const { return m_writer != nullptr; }
    // Changes the paper and orientation before the document starts; false once it has started.
    bool ResetDC(const print::DevMode& mode);
    // The custom page the job asks the driver for ("Custom.80x612mm"); empty for its own paper.
    void SetMedia(const QString& media) { m_media = media; }
    const print::PrinterDescription& Printer() const { return m_printer; }

    // Each returns a positive value on success and 0 on failure (LastError says why). StartDoc fails
    // when the printer is stopped or does not accept jobs; EndDoc when the spooler refuses the job.
    int StartDoc(const QString& documentName);
    int StartPage();
    int EndPage();
    int EndDoc();
    void AbortDoc();

    QString PrinterName() const { return m_printer.name; }
    QString LastError() const { return m_error; }
    int JobId() const { return m_job; }

private:
    void Release();
    void ApplyMode(const print::DevMode& mode);

    print::PrinterDescription m_printer;
    std::unique_ptr<QBuffer> m_document;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    QString m_documentName;
    QString m_media;
    QString m_error;
    int m_pages = 0;
    int m_job = 0;
    bool m_inPage = false;
};
