#include "platform/print/Printers.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <cstring>
#include <cups/cups.h>
#include <dlfcn.h>
#include <optional>
#include <sys/socket.h>

namespace print {
namespace {

// The spooler's library, loaded when a printer is first asked for: the program starts without it
// (it brings some twenty libraries of its own), and runs without printers where it is missing.
#define TW_CUPS_FUNCTIONS(X)                                                                                           \
    X(cupsCancelJob2)                                                                                                  \
    X(cupsCreateJob)                                                                                                   \
    X(cupsDoRequest)                                                                                                   \
    X(cupsEncryption)                                                                                                  \
    X(cupsFinishDocument)                                                                                              \
    X(cupsGetDefault2)                                                                                                 \
    X(cupsLastErrorString)                                                                                             \
    X(cupsServer)                                                                                                      \
    X(cupsStartDocument)                                                                                               \
    X(cupsWriteRequestData)                                                                                            \
    X(httpClose)                                                                                                       \
    X(httpConnect2)                                                                                                    \
    X(httpSetTimeout)                                                                                                  \
    X(ippAddStrings)                                                                                                   \
    X(ippDelete)                                                                                                       \
    X(ippFindAttribute)                                                                                                \
    X(ippFirstAttribute)                                                                                               \
    X(ippGetBoolean)                                                                                                   \
    X(ippGetCollection)                                                                                                \
    X(ippGetGroupTag)                                                                                                  \
    X(ippGetInteger)                                                                                                   \
    X(ippGetName)                                                                                                      \
    X(ippGetResolution)                                                                                                \
    X(ippGetString)                                                                                                    \
    X(ippNewRequest)                                                                                                   \
    X(ippNextAttribute)                                                                                                \
    X(ippPort)

struct CupsLibrary
{
#define TW_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    TW_CUPS_FUNCTIONS(TW_CUPS_POINTER)
#undef TW_CUPS_POINTER
    bool loaded = false;
};

const CupsLibrary& Cups()
{
    static const CupsLibrary library = [] {
        CupsLibrary l;
        void* handle = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        bool all = true;
#define TW_CUPS_RESOLVE(name)                                                                                          \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                                \
    all = all && l.name;
        TW_CUPS_FUNCTIONS(TW_CUPS_RESOLVE)
#undef TW_CUPS_RESOLVE
        l.loaded = all;
        return l;
    }();
    return library;
}

// The state of the command under way: what is left of its budget, and the printer list once asked.
struct CommandState
{
    int depth = 0;
    qint64 remaining = 0;
    std::optional<QList<PrinterDescription>> printers;
};

CommandState& Command()
{
    static CommandState state;
    return state;
}

// How often a wait on the spooler looks at the command's deadline.
constexpr double kPollSeconds = 0.2;

// Keeps waiting while the command has time left.
int WithinDeadline(http_t*, void* deadline)
{
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 0 : 1;
}

// A connection to the scheduler for one exchange, bounded by what is left of the command, whose
// time it books when it ends.
class Connection
{
public:
    Connection() : m_deadline(SpoolerCommand::Remaining())
    {
        m_used.start();
        const int left = SpoolerCommand::Remaining();
        if (left <= 0)
            return;
        m_http = Cups().httpConnect2(Cups().cupsServer(), Cups().ippPort(), nullptr, AF_UNSPEC, Cups().cupsEncryption(),
                                     1, left, nullptr);
        if (m_http)
            Cups().httpSetTimeout(m_http, kPollSeconds, WithinDeadline, &m_deadline);
    }
    ~Connection()
    {
        if (m_http)
            Cups().httpClose(m_http);
        SpoolerCommand::Spend(m_used.elapsed());
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    http_t* Get() const { return m_http; }
    bool TimeLeft() const { return !m_deadline.hasExpired(); }

private:
    QDeadlineTimer m_deadline;
    QElapsedTimer m_used;
    http_t* m_http = nullptr;
};

QString Text(ipp_attribute_t* attr)
{
    const char* s = Cups().ippGetString(attr, 0, nullptr);
    return s ? QString::fromUtf8(s) : QString();
}

void ReadMedia(ipp_attribute_t* attr, PrinterDescription& p)
{
    ipp_t* col = Cups().ippGetCollection(attr, 0);
    if (!col)
        return;
    auto hundredths = [col](const char* name) -> double {
        ipp_attribute_t* a = Cups().ippFindAttribute(col, name, IPP_TAG_INTEGER);
        return a ? Cups().ippGetInteger(a, 0) / 100.0 : 0.0;
    };
    if (ipp_attribute_t* size = Cups().ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
        if (ipp_t* s = Cups().ippGetCollection(size, 0)) {
            ipp_attribute_t* x = Cups().ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = Cups().ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER);
            if (x && y && Cups().ippGetInteger(x, 0) > 0 && Cups().ippGetInteger(y, 0) > 0)
                p.paperMm = QSizeF(Cups().ippGetInteger(x, 0) / 100.0, Cups().ippGetInteger(y, 0) / 100.0);
        }
    }
    p.marginsMm = QMarginsF(hundredths("media-left-margin"), hundredths("media-top-margin"),
                            hundredths("media-right-margin"), hundredths("media-bottom-margin"));
}

void ReadAttribute(ipp_attribute_t* attr, PrinterDescription& p)
{
    const char* name = Cups().ippGetName(attr);
    if (!name)
        return;
    if (!std::strcmp(name, "printer-name")) {
        p.name = Text(attr);
    } else if (!std::strcmp(name, "printer-make-and-model")) {
        p.driver = Text(attr);
    } else if (!std::strcmp(name, "device-uri")) {
        p.port = Text(attr);
    } else if (!std::strcmp(name, "printer-state")) {
        const int state = Cups().ippGetInteger(attr, 0);
        p.state = state == IPP_PSTATE_STOPPED      ? PrinterState::Stopped
                  : state == IPP_PSTATE_PROCESSING ? PrinterState::Processing
                                                   : PrinterState::Idle;
    } else if (!std::strcmp(name, "printer-is-accepting-jobs")) {
        p.acceptingJobs = Cups().ippGetBoolean(attr, 0) != 0;
    } else if (!std::strcmp(name, "printer-resolution-default")) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = Cups().ippGetResolution(attr, 0, &y, &units);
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
    static constexpr qsizetype kChunk = 64 * 1024;

    QList<PrinterDescription> Printers() override
    {
        QList<PrinterDescription> printers;
        if (!Cups().loaded)
            return printers;
        Connection http;
        if (!http.Get())
            return printers;
        static const char* const wanted[] = {
            "printer-name",     "printer-make-and-model",    "device-uri",
            "printer-state",    "printer-is-accepting-jobs", "printer-resolution-default",
            "media-col-default"};
        ipp_t* request = Cups().ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                             static_cast<int>(sizeof(wanted) / sizeof(wanted[0])), nullptr, wanted);
        ipp_t* response = Cups().cupsDoRequest(http.Get(), request, "/");
        if (!response)
            return printers;
        PrinterDescription current;
        bool open = false;
        for (ipp_attribute_t* attr = Cups().ippFirstAttribute(response); attr;
             attr = Cups().ippNextAttribute(response)) {
            if (Cups().ippGetGroupTag(attr) != IPP_TAG_PRINTER || !Cups().ippGetName(attr)) {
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
        Cups().ippDelete(response);

        const QString def = DefaultOn(http.Get());
        for (PrinterDescription& p : printers)
            p.isDefault = p.name == def;
        return printers;
    }

    int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) override
    {
        return SubmitDocument(printer, pdf, title, CUPS_FORMAT_PDF, error);
    }

    int SubmitRaw(const QString& printer, const QByteArray& data, const QString& title, QString* error) override
    {
        return SubmitDocument(printer, data, title, CUPS_FORMAT_RAW, error);
    }

private:
    static int SubmitDocument(const QString& printer, const QByteArray& pdf, const QString& title, const char* format,
                              QString* error)
    {
        const auto fail = [error](const QString& reason) {
            if (error)
                *error = reason;
            return 0;
        };
        if (!Cups().loaded)
            return fail(QStringLiteral("the print spooler is not installed"));
        Connection http;
        if (!http.Get())
            return fail(QStringLiteral("the print spooler does not answer"));
        const QByteArray name = printer.toUtf8();
        const QByteArray titleText = title.toUtf8();
        const int job = Cups().cupsCreateJob(http.Get(), name.constData(), titleText.constData(), 0, nullptr);
        if (job <= 0)
            return fail(QString::fromUtf8(Cups().cupsLastErrorString()));
        // The document goes to the job straight from memory.
        bool sent = Cups().cupsStartDocument(http.Get(), name.constData(), job, titleText.constData(), format, 1) ==
                    HTTP_STATUS_CONTINUE;
        for (qsizetype at = 0; sent && at < pdf.size(); at += kChunk) {
            sent = Cups().cupsWriteRequestData(http.Get(), pdf.constData() + at,
                                               static_cast<size_t>(qMin<qsizetype>(kChunk, pdf.size() - at))) ==
                   HTTP_STATUS_CONTINUE;
        }
        const ipp_status_t finished = Cups().cupsFinishDocument(http.Get(), name.constData());
        if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
            const QString reason = http.TimeLeft() ? QString::fromUtf8(Cups().cupsLastErrorString())
                                                   : QStringLiteral("the print spooler does not answer");
            // A job left open would hold the queue; it goes if the spooler still listens.
            if (http.TimeLeft())
                Cups().cupsCancelJob2(http.Get(), name.constData(), job, 0);
            return fail(reason);
        }
        return job;
    }

    static QString DefaultOn(http_t* http)
    {
        const char* name = Cups().cupsGetDefault2(http);
        QString def = name ? QString::fromUtf8(name) : QString();
        // "printer/instance" names the printer before the slash.
        return def.section(QLatin1Char('/'), 0, 0);
    }
};

} // namespace

int Spooler::SubmitRaw(const QString&, const QByteArray&, const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("the spooler takes no raw jobs");
    return 0;
}

namespace {

Spooler*& Installed()
{
    static Spooler* spooler = nullptr;
    return spooler;
}

// The printer list of the command under way, asked for once.
QList<PrinterDescription> CommandPrinters()
{
    SpoolerCommand command;
    CommandState& state = Command();
    if (!state.printers)
        state.printers = TheSpooler().Printers();
    return *state.printers;
}

} // namespace

SpoolerCommand::SpoolerCommand()
{
    CommandState& state = Command();
    if (state.depth++ == 0) {
        state.remaining = kSpoolerCommandMilliseconds;
        state.printers.reset();
    }
}

SpoolerCommand::~SpoolerCommand()
{
    CommandState& state = Command();
    if (--state.depth == 0)
        state.printers.reset();
}

int SpoolerCommand::Remaining()
{
    const CommandState& state = Command();
    // An exchange outside any command has a command's budget of its own.
    if (state.depth == 0)
        return kSpoolerCommandMilliseconds;
    return static_cast<int>(qMax<qint64>(0, state.remaining));
}

void SpoolerCommand::Spend(qint64 milliseconds)
{
    CommandState& state = Command();
    if (state.depth > 0)
        state.remaining -= milliseconds;
}

Spooler& TheSpooler()
{
    static CupsSpooler cups;
    return Installed() ? *Installed() : cups;
}

void SetSpoolerForTests(Spooler* spooler)
{
    Installed() = spooler;
    Command().printers.reset();
}

QString DefaultPrinterName()
{
    const QList<PrinterDescription> printers = CommandPrinters();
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
    for (const PrinterDescription& p : CommandPrinters())
        names << p.name;
    return names;
}

namespace {

std::function<QList<PrinterDescription>()>& OwnPrinters()
{
    static std::function<QList<PrinterDescription>()> list;
    return list;
}

} // namespace

void SetOwnPrinters(std::function<QList<PrinterDescription>()> list)
{
    OwnPrinters() = std::move(list);
}

bool FindPrinter(const QString& name, PrinterDescription* printer)
{
    if (name.isEmpty())
        return false;
    if (OwnPrinters()) {
        for (const PrinterDescription& p : OwnPrinters()()) {
            if (p.name == name) {
                if (printer)
                    *printer = p;
                return true;
            }
        }
    }
    return FindQueue(name, printer);
}

bool FindQueue(const QString& name, PrinterDescription* printer)
{
    if (name.isEmpty())
        return false;
    for (const PrinterDescription& p : CommandPrinters()) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (printer)
                *printer = p;
            return true;
        }
    }
    return false;
}

} // namespace print
