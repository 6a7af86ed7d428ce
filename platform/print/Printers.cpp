#include "platform/print/Printers.h"

#include <cstring>
#include <cups/cups.h>
#include <sys/socket.h>

namespace print {
namespace {

// Bounds on every exchange with the spooler, so that a missing or stuck one never freezes a window.
constexpr int kConnectMilliseconds = 3000;
constexpr double kAnswerSeconds = 15.0;

int GiveUp(http_t*, void*)
{
    return 0;
}

class Connection
{
public:
    Connection()
        : m_http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds,
                              nullptr))
    {
        if (m_http)
            httpSetTimeout(m_http, kAnswerSeconds, GiveUp, nullptr);
    }
    ~Connection()
    {
        if (m_http)
            httpClose(m_http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    http_t* Get() const { return m_http; }

private:
    http_t* m_http;
};

QString Text(ipp_attribute_t* attr)
{
    const char* s = ippGetString(attr, 0, nullptr);
    return s ? QString::fromUtf8(s) : QString();
}

void ReadMedia(ipp_attribute_t* attr, PrinterDescription& p)
{
    ipp_t* col = ippGetCollection(attr, 0);
    if (!col)
        return;
    auto hundredths = [col](const char* name) -> double {
        ipp_attribute_t* a = ippFindAttribute(col, name, IPP_TAG_INTEGER);
        return a ? ippGetInteger(a, 0) / 100.0 : 0.0;
    };
    if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
        if (ipp_t* s = ippGetCollection(size, 0)) {
            ipp_attribute_t* x = ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER);
            if (x && y && ippGetInteger(x, 0) > 0 && ippGetInteger(y, 0) > 0)
                p.paperMm = QSizeF(ippGetInteger(x, 0) / 100.0, ippGetInteger(y, 0) / 100.0);
        }
    }
    p.marginsMm = QMarginsF(hundredths("media-left-margin"), hundredths("media-top-margin"),
                            hundredths("media-right-margin"), hundredths("media-bottom-margin"));
}

void ReadAttribute(ipp_attribute_t* attr, PrinterDescription& p)
{
    const char* name = ippGetName(attr);
    if (!name)
        return;
    if (!std::strcmp(name, "printer-name")) {
        p.name = Text(attr);
    } else if (!std::strcmp(name, "printer-make-and-model")) {
        p.driver = Text(attr);
    } else if (!std::strcmp(name, "device-uri")) {
        p.port = Text(attr);
    } else if (!std::strcmp(name, "printer-state")) {
        const int state = ippGetInteger(attr, 0);
        p.state = state == IPP_PSTATE_STOPPED      ? PrinterState::Stopped
                  : state == IPP_PSTATE_PROCESSING ? PrinterState::Processing
                                                   : PrinterState::Idle;
    } else if (!std::strcmp(name, "printer-is-accepting-jobs")) {
        p.acceptingJobs = ippGetBoolean(attr, 0) != 0;
    } else if (!std::strcmp(name, "printer-resolution-default")) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = ippGetResolution(attr, 0, &y, &units);
        if (units == IPP_RES_PER_CM) {
            x = qRound(x * 2.54);
            y = qRound(y * 2.54);
        }
        if (x > 0 && y > 0) {
            p.dpiX = x;
            p.dpiY = y;
        }
    } else if (!std::strcmp(name, "media-col-default")) {
        ReadMedia(attr, p);
    }
}

class CupsSpooler : public Spooler
{
public:
    QList<PrinterDescription> Printers() override
    {
        QList<PrinterDescription> printers;
        Connection http;
        if (!http.Get())
            return printers;
        static const char* const wanted[] = {
            "printer-name",     "printer-make-and-model",    "device-uri",
            "printer-state",    "printer-is-accepting-jobs", "printer-resolution-default",
            "media-col-default"};
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(sizeof(wanted) / sizeof(wanted[0])), nullptr, wanted);
        ipp_t* response = cupsDoRequest(http.Get(), request, "/");
        if (!response)
            return printers;
        PrinterDescription current;
        bool open = false;
        for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
            if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || !ippGetName(attr)) {
                if (open && !current.name.isEmpty())
                    printers.append(current);
                current = PrinterDescription{};
                open = false;
                continue;
            }
            open = true;
            ReadAttribute(attr, current);
        }
        if (open && !current.name.isEmpty())
            printers.append(current);
        ippDelete(response);

        const QString def = DefaultOn(http.Get());
        for (PrinterDescription& p : printers)
            p.isDefault = p.name == def;
        return printers;
    }

    int Submit(const QString& printer, const QString& pdfFile, const QString& title, QString* error) override
    {
        Connection http;
        if (!http.Get()) {
            if (error)
                *error = QStringLiteral("the print spooler does not answer");
            return 0;
        }
        const int job = cupsPrintFile2(http.Get(), printer.toUtf8().constData(), pdfFile.toUtf8().constData(),
                                       title.toUtf8().constData(), 0, nullptr);
        if (job <= 0 && error)
            *error = QString::fromUtf8(cupsLastErrorString());
        return job > 0 ? job : 0;
    }

private:
    static QString DefaultOn(http_t* http)
    {
        const char* name = cupsGetDefault2(http);
        QString def = name ? QString::fromUtf8(name) : QString();
        // "printer/instance" names the printer before the slash.
        return def.section(QLatin1Char('/'), 0, 0);
    }
};

Spooler*& Installed()
{
    static Spooler* spooler = nullptr;
    return spooler;
}

} // namespace

Spooler& TheSpooler()
{
    static CupsSpooler cups;
    return Installed() ? *Installed() : cups;
}

void SetSpoolerForTests(Spooler* spooler)
{
    Installed() = spooler;
}

QString DefaultPrinterName()
{
    const QList<PrinterDescription> printers = TheSpooler().Printers();
    for (const PrinterDescription& p : printers) {
        if (p.isDefault)
            return p.name;
    }
    // No default set: the first printer stands in, as the print dialog would show it.
    return printers.isEmpty() ? QString() : printers.first().name;
}

QStringList PrinterNames()
{
    QStringList names;
    for (const PrinterDescription& p : TheSpooler().Printers())
        names << p.name;
    return names;
}

bool FindPrinter(const QString& name, PrinterDescription* printer)
{
    if (name.isEmpty())
        return false;
    for (const PrinterDescription& p : TheSpooler().Printers()) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (printer)
                *printer = p;
            return true;
        }
    }
    return false;
}

} // namespace print
