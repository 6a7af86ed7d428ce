/*
 * Asks the CUPS scheduler over IPP for printers, defaults and job states, hands it documents, and
 * answers the program's printer lookups. A lookup opens a SpoolerCommand, takes its answer from
 * the shared CommandState if one is there, and otherwise goes through TheSpooler to CupsSpooler.
 * That class builds a request, sends it through a Connection and turns the answer's attributes
 * into PrinterDescription values. The outermost SpoolerCommand sets one time budget, and each
 * Connection inside it takes its deadline from what is left and books what it used. When that
 * outermost command ends, the remembered answers and the kept connection go with it.
 */
#include "platform/print/Printers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <chrono>
#include <cstring>
#include <cups/cups.h>
#include <dlfcn.h>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace print {
namespace {

// The spooler's library, loaded when a printer is first asked for: the program starts without it
// (it brings some twenty libraries of its own), and runs without printers where it is missing.
#define TW_CUPS_FUNCTIONS(X)                                                                                           \
    X(cupsCancelJob2)                                                                                                  \
    X(cupsDoRequest)                                                                                                   \
    X(cupsEncryption)                                                                                                  \
    X(cupsFinishDocument)                                                                                              \
    X(cupsLastErrorString)                                                                                             \
    X(cupsStartDocument)                                                                                               \
    X(cupsUser)                                                                                                        \
    X(cupsServer)                                                                                                      \
    X(cupsWriteRequestData)                                                                                            \
    X(httpAssembleURIf)                                                                                                \
    X(httpClose)                                                                                                       \
    X(httpConnect2)                                                                                                    \
    X(httpSetTimeout)                                                                                                  \
    X(ippAddInteger)                                                                                                   \
    X(ippAddString)                                                                                                    \
    X(ippAddStrings)                                                                                                   \
    X(ippDelete)                                                                                                       \
    X(ippFindAttribute)                                                                                                \
    X(ippFirstAttribute)                                                                                               \
    X(ippGetBoolean)                                                                                                   \
    X(ippGetCollection)                                                                                                \
    X(ippGetCount)                                                                                                     \
    X(ippGetGroupTag)                                                                                                  \
    X(ippGetInteger)                                                                                                   \
    X(ippGetName)                                                                                                      \
    X(ippGetResolution)                                                                                                \
    X(ippGetStatusCode)                                                                                                \
    X(ippGetString)                                                                                                    \
    X(ippNewRequest)                                                                                                   \
    X(ippNextAttribute)                                                                                                \
    X(ippPort)

// One pointer per listed function, under the function's own name and with the type the CUPS header
// declares, so the compiler checks a call through Cups() as it would a direct one. The pointers
// may be null unless loaded is true.
struct CupsLibrary
{
// The leading :: is needed because the member has the same name as the function whose type it
// takes.
#define TW_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    TW_CUPS_FUNCTIONS(TW_CUPS_POINTER)
#undef TW_CUPS_POINTER
    bool loaded = false;
};

// The load is tried once, at the first call, and a failure is remembered as well: a library
// installed later is found at the next start of the program.
const CupsLibrary& Cups()
{
    static const CupsLibrary library = [] {
        CupsLibrary l;
        // RTLD_NOW makes an unresolved symbol fail here, where it reads as "no library", instead
        // of ending the program at some later call. The handle is not closed, because the pointers
        // stay in use until the program ends.
        void* handle = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        bool all = true;
// One name that cannot be resolved leaves loaded false, so callers test that one flag instead of
// each pointer.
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

// The state of the command under way: what is left of its budget, its connection and the
// printers it has asked for.
struct CommandState
{
    // How many SpoolerCommand objects are nested right now; 0 means no command is under way.
    int depth = 0;
    // Milliseconds left of the budget. It may drop below zero when an exchange overruns;
    // Remaining() reports that as 0.
    qint64 remaining = 0;
    // Unset means not asked yet. An empty list means asked and nothing found, and is not asked for
    // again within the command.
    std::optional<QList<PrinterDescription>> printers;
    // Lookups by lower-case name; a missing printer is remembered as missing.
    QHash<QString, std::optional<PrinterDescription>> named;
    // Two layers: the outer one says whether the default was looked up, the inner one whether
    // there is any.
    std::optional<std::optional<PrinterDescription>> defaultPrinter;
    // Owned by the command, and borrowed by each Connection inside it. CloseCommandConnection is
    // where it is closed.
    http_t* http = nullptr;
    // The end of the exchange under way, which the connection's wait looks at.
    QDeadlineTimer exchangeEnd;
};

// One state for the whole process, not one per thread.
CommandState& Command()
{
    static CommandState state;
    return state;
}

SpoolerTraffic& TheTraffic()
{
    static SpoolerTraffic traffic;
    return traffic;
}

// How often a wait on the spooler looks at the command's deadline.
constexpr double kPollSeconds = 0.2;

// Empty until a hook is set, and exchanges then run in place.
std::function<void()>& WaitHook()
{
    static std::function<void()> hook;
    return hook;
}

// The library keeps its last error per thread; the exchanges below carry it to whoever asks.
QString& LastErrorText()
{
    static QString text;
    return text;
}

QString LastError()
{
    return LastErrorText();
}

// Runs one blocking exchange with the spooler. On the application's thread, with a wait hook set,
// it runs on a thread of its own while the hook keeps the windows answering; anywhere else it runs
// in place. Either way it is over when this returns.
template <typename Exchange> auto Answering(Exchange exchange) -> decltype(exchange())
{
    // The error text is fetched right after the exchange and on the same thread. Once a worker has
    // ended, its per-thread error could no longer be read from the caller's side.
    auto run = [&] {
        auto result = exchange();
        const char* error = Cups().cupsLastErrorString();
        LastErrorText() = error ? QString::fromUtf8(error) : QString();
        return result;
    };
    // The worker is for the thread that has windows to keep alive. Another thread has none, and
    // without a hook the wait could do nothing useful.
    QCoreApplication* app = QCoreApplication::instance();
    if (!WaitHook() || !app || QThread::currentThread() != app->thread())
        return run();
    // The task refers to locals of this call and of its caller, so this function must not return
    // before the worker is done with them.
    std::packaged_task<decltype(exchange())()> task(run);
    auto answer = task.get_future();
    std::thread worker(std::move(task));
    // The hook runs after each 10 ms without a result: an exchange of 35 ms gives it about three
    // turns if the hook itself is quick.
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        WaitHook()();
    // The result is ready slightly before the thread has ended, and destroying a thread that was
    // not joined would terminate the program.
    worker.join();
    return answer.get();
}

// Keeps waiting while the exchange has time left.
int WithinDeadline(http_t*, void* deadline)
{
    // The library calls this whenever kPollSeconds pass without data; 0 makes it give up. A silent
    // spooler is therefore dropped up to about 0.2 s after the deadline.
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 0 : 1;
}

// Clearing the pointer matters as much as closing: the next Connection of the command sees null
// and opens a new one instead of using a closed one.
void CloseCommandConnection()
{
    CommandState& state = Command();
    if (state.http)
        Cups().httpClose(state.http);
    state.http = nullptr;
}

// One exchange with the scheduler, bounded by what is left of the command, whose time it books
// when it ends. Inside a command it uses the command's connection, opened by the first exchange;
// outside one it has a connection of its own.
class Connection
{
public:
    Connection()
    {
        // Started before connecting, so that the time a slow connect takes is charged to the
        // command too.
        m_used.start();
        CommandState& state = Command();
        const int left = SpoolerCommand::Remaining();
        // Set anew for each Connection, also when the http connection is reused. It covers
        // everything done through this object, such as creating a job and then writing its
        // document.
        state.exchangeEnd = QDeadlineTimer(left);
        // With the budget used up nothing is tried: Get() stays null and callers take that as no
        // answer.
        if (left <= 0)
            return;
        m_own = state.depth == 0;
        if (!m_own && state.http) {
            m_http = state.http;
            return;
        }
        // The library tracks server, port and encryption separately for each thread, so they are
        // read here, before connecting may move to a worker.
        const QByteArray server = Cups().cupsServer();
        const int port = Cups().ippPort();
        const http_encryption_t encryption = Cups().cupsEncryption();
        m_http = Answering([&] {
            return Cups().httpConnect2(server.constData(), port, nullptr, AF_UNSPEC, encryption, 1, left, nullptr);
        });
        if (!m_http)
            return;
        ++TheTraffic().connections;
        // The library keeps a pointer to the shared timer, not a copy of its value. A later
        // Connection that reuses this http connection just resets the timer and the new deadline
        // holds. The timer sits in a static, so it outlives the connection.
        Cups().httpSetTimeout(m_http, kPollSeconds, WithinDeadline, &state.exchangeEnd);
        if (!m_own)
            state.http = m_http;
    }
    // Outside a command the connection closes here. Inside one it stays open for the next exchange
    // unless the time ran out, and the time is booked in either case, even when no connection was
    // made.
    ~Connection()
    {
        if (m_http && (m_own || !TimeLeft())) {
            // A connection whose exchange ran out of time may still carry the late answer.
            if (!m_own)
                CloseCommandConnection();
            else
                Cups().httpClose(m_http);
        }
        SpoolerCommand::Spend(m_used.elapsed());
    }
    // A copy would close the same connection and book the same time a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Null when the budget was used up or the scheduler could not be reached; test it before
    // sending a request.
    http_t* Get() const { return m_http; }
    // After a failed exchange this tells a wait that was cut off from an answer that said no.
    bool TimeLeft() const { return !Command().exchangeEnd.hasExpired(); }

    // Sends a request and reads its answer; nullptr when the spooler did not answer in time.
    ipp_t* Request(ipp_t* request, const char* resource)
    {
        // cupsDoRequest frees the request whether it succeeds or not, so callers must not touch it
        // afterwards. The answer is theirs to free with ippDelete.
        ++TheTraffic().requests;
        return Answering([&] { return Cups().cupsDoRequest(m_http, request, resource); });
    }

private:
    QElapsedTimer m_used;
    http_t* m_http = nullptr;
    bool m_own = true;
};

// The first value of the attribute as text; empty when it holds no string.
QString Text(ipp_attribute_t* attr)
{
    const char* s = Cups().ippGetString(attr, 0, nullptr);
    return s ? QString::fromUtf8(s) : QString();
}

// Lengths in a media collection are hundredths of a millimetre: an x-dimension of 21000 is 210 mm.
void ReadMedia(ipp_attribute_t* attr, PrinterDescription& p)
{
    ipp_t* col = Cups().ippGetCollection(attr, 0);
    if (!col)
        return;
    // A margin the printer does not report counts as 0.
    auto hundredths = [col](const char* name) -> double {
        ipp_attribute_t* a = Cups().ippFindAttribute(col, name, IPP_TAG_INTEGER);
        return a ? Cups().ippGetInteger(a, 0) / 100.0 : 0.0;
    };
    if (ipp_attribute_t* size = Cups().ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
        if (ipp_t* s = Cups().ippGetCollection(size, 0)) {
            ipp_attribute_t* x = Cups().ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = Cups().ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER);
            // Both dimensions must be present and positive, otherwise paperMm keeps the value it
            // had.
            if (x && y && Cups().ippGetInteger(x, 0) > 0 && Cups().ippGetInteger(y, 0) > 0)
                p.paperMm = QSizeF(Cups().ippGetInteger(x, 0) / 100.0, Cups().ippGetInteger(y, 0) / 100.0);
        }
    }
    // QMarginsF takes its values in the order left, top, right, bottom.
    p.marginsMm = QMarginsF(hundredths("media-left-margin"), hundredths("media-top-margin"),
                            hundredths("media-right-margin"), hundredths("media-bottom-margin"));
}

// "custom_min_WxHmm" and "custom_max_WxHin" among the media names: the range of custom pages.
void ReadCustomRange(ipp_attribute_t* attr, PrinterDescription& p)
{
    // The groups are min or max, width, height and unit. "custom_max_8.5x40in" gives max, 8.5, 40
    // and in, which becomes 215.9 by 1016 mm.
    static const QRegularExpression range(QStringLiteral("^custom_(min|max)_([0-9.]+)x([0-9.]+)(mm|in)$"));
    QSizeF min;
    QSizeF max;
    const int count = Cups().ippGetCount(attr);
    for (int i = 0; i < count; ++i) {
        const char* value = Cups().ippGetString(attr, i, nullptr);
        // Compares the first eight characters before the costlier pattern, since most names in a
        // long media list are ordinary sizes.
        if (!value || std::strncmp(value, "custom_m", 8) != 0)
            continue;
        const QRegularExpressionMatch m = range.match(QString::fromUtf8(value));
        if (!m.hasMatch())
            continue;
        const double unit = m.captured(4) == QLatin1String("in") ? 25.4 : 1.0;
        const QSizeF size(m.captured(2).toDouble() * unit, m.captured(3).toDouble() * unit);
        (m.captured(1) == QLatin1String("min") ? min : max) = size;
    }
    // Without a maximum this test fails, because a default QSizeF counts as empty, and the
    // description keeps the range it had. The same goes for a maximum smaller than the minimum.
    if (!max.isEmpty() && max.width() >= min.width() && max.height() >= min.height()) {
        p.customMinMm = min;
        p.customMaxMm = max;
    }
}

// Takes in one attribute at a time. Names it does not know are passed over, and what the printer
// leaves out keeps the default of PrinterDescription.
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
        // Any state other than stopped or processing is taken as idle.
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
        // Some printers report dots per centimetre: 118 becomes 299.72 and is rounded to 300 dpi.
        if (units == IPP_RES_PER_CM) {
            x = qRound(x * 2.54);
            y = qRound(y * 2.54);
        }
        // A resolution with a zero or negative side is dropped whole, so dpiX and dpiY come from
        // the same report.
        if (x > 0 && y > 0) {
            p.dpiX = x;
            p.dpiY = y;
        }
    } else if (!std::strcmp(name, "media-col-default")) {
        ReadMedia(attr, p);
    } else if (!std::strcmp(name, "media-supported")) {
        ReadCustomRange(attr, p);
    }
}

// What a print needs to know of a printer, and no more: a printer's full description runs to
// thousands of attributes.
const char* const kWanted[] = {"printer-name",
                               "printer-make-and-model",
                               "device-uri",
                               "printer-state",
                               "printer-is-accepting-jobs",
                               "printer-resolution-default",
                               "media-col-default",
                               "media-supported"};

// Limits the answer to the named attributes; count must match the length of wanted.
void AskFor(ipp_t* request, const char* const* wanted, int count)
{
    Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count, nullptr, wanted);
}

// Printer names the scheduler can hold: no separators, blanks or control characters. Anything
// else is no printer of its, and never reaches a request's address.
bool PlausibleName(const QString& name)
{
    // The limit is in UTF-8 bytes, not characters: 64 two-byte letters make 128 bytes and are
    // refused.
    if (name.isEmpty() || name.toUtf8().size() > 127)
        return false;
    for (const QChar c : name) {
        // Codes up to 32 cover the control characters and the blank.
        if (c.unicode() <= 32 || c.unicode() == 127 || c == QLatin1Char('/') || c == QLatin1Char('#') ||
            c == QLatin1Char('\\') || c == QLatin1Char('?') || c == QLatin1Char('%'))
            return false;
    }
    return true;
}

// The name must have passed PlausibleName. Bytes outside ASCII are percent-encoded, ü becoming
// %C3%BC, so the longest name of 127 bytes grows to at most 381 characters and fits the buffer.
QByteArray PrinterUri(const QString& name)
{
    char uri[1024];
    Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", Cups().ippPort(),
                            "/printers/%s", name.toUtf8().constData());
    return QByteArray(uri);
}

// The printers of an answer, in its order.
QList<PrinterDescription> ReadPrinters(ipp_t* response)
{
    QList<PrinterDescription> printers;
    PrinterDescription current;
    bool open = false;
    for (ipp_attribute_t* attr = Cups().ippFirstAttribute(response); attr; attr = Cups().ippNextAttribute(response)) {
        // The attributes come as one flat run, with a nameless one between groups. Such a
        // separator, or an attribute of another group, ends the printer collected so far. With
        // separator, A's attributes, separator, B's attributes, A is stored at the second
        // separator.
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
    // No separator need follow the last printer, so it is stored here. Printers without a name are
    // dropped, as nothing could look them up.
    if (open && !current.name.isEmpty())
        printers.append(current);
    return printers;
}

// The user's own default printer: LPDEST, PRINTER (but not the "lp" every shell sets), then the
// Default line of the user's and the system's lpoptions. Empty when the user set none.
QString UserDefaultName()
{
    // LPDEST is looked at first and wins over PRINTER.
    for (const char* variable : {"LPDEST", "PRINTER"}) {
        const QString value = qEnvironmentVariable(variable).trimmed();
        // A value may name an instance of the printer after a slash; "kitchen/draft" gives
        // "kitchen".
        if (!value.isEmpty() && value != QLatin1String("lp"))
            return value.section(QLatin1Char('/'), 0, 0);
    }
    // The user's file comes first, so its Default line wins over the system's. A file that cannot
    // be opened is passed over.
    const QStringList files = {QDir::home().filePath(QStringLiteral(".cups/lpoptions")),
                               QStringLiteral("/etc/cups/lpoptions")};
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            // "Default kitchen/draft sides=one-sided" gives "kitchen": the eight characters of the
            // keyword and its blank go, then the options, then the instance.
            if (line.startsWith(QLatin1String("Default "), Qt::CaseInsensitive))
                return line.mid(8).trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), 0, 0);
        }
    }
    return {};
}

// The success codes are the lowest: ok, ok with ignored or substituted attributes, and ok with
// conflicting ones. An answer with a substituted attribute therefore counts as success. Null,
// meaning no answer, is a failure.
bool Succeeded(ipp_t* response)
{
    return response && Cups().ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
}

// Holds no state of its own. Each request method first checks that the library is loaded, since
// the pointers may otherwise be null, and that its Connection was made.
class CupsSpooler : public Spooler
{
public:
    QList<PrinterDescription> Printers() override
    {
        QList<PrinterDescription> printers;
        if (!Cups().loaded)
            return printers;
        QString def;
        {
            // The inner block ends this exchange and books its time before DefaultName opens a
            // Connection of its own. Nested, the outer one would count the inner one's time a
            // second time.
            Connection http;
            if (!http.Get())
                return printers;
            ipp_t* request = Cups().ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
            AskFor(request, kWanted, static_cast<int>(std::size(kWanted)));
            ipp_t* response = http.Request(request, "/");
            if (!response)
                return printers;
            printers = ReadPrinters(response);
            Cups().ippDelete(response);
        }
        def = DefaultName();
        // The comparison is exact. An empty def marks no printer, because ReadPrinters returns
        // none without a name.
        for (PrinterDescription& p : printers)
            p.isDefault = p.name == def;
        return printers;
    }

    // False stands for a missing library, an implausible name, no answer and an unknown printer
    // alike; the description is left untouched in each case.
    bool Printer(const QString& name, PrinterDescription* printer) override
    {
        if (!Cups().loaded || !PlausibleName(name))
            return false;
        Connection http;
        if (!http.Get())
            return false;
        ipp_t* request = Cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                            PrinterUri(name).constData());
        AskFor(request, kWanted, static_cast<int>(std::size(kWanted)));
        return Answer(http.Request(request, "/"), printer);
    }

    // The printer pointer must not be null here, as isDefault is set through it.
    bool DefaultPrinter(PrinterDescription* printer) override
    {
        if (!Cups().loaded)
            return false;
        const QString user = UserDefaultName();
        // A user default the scheduler does not know is passed over, and the scheduler's own
        // default is asked for instead.
        if (!user.isEmpty() && Printer(user, printer)) {
            printer->isDefault = true;
            return true;
        }
        Connection http;
        if (!http.Get())
            return false;
        ipp_t* request = Cups().ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
        AskFor(request, kWanted, static_cast<int>(std::size(kWanted)));
        if (!Answer(http.Request(request, "/"), printer))
            return false;
        printer->isDefault = true;
        return true;
    }

    int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) override
    {
        // The empty media means no media attribute is sent with the job.
        return SubmitJob(SpoolerJob{printer, pdf, title, QString()}, error);
    }

    int SubmitJob(const SpoolerJob& job, QString* error) override
    {
        return SubmitDocument(job, CUPS_FORMAT_PDF, error);
    }

    int SubmitRaw(const QString& printer, const QByteArray& data, const QString& title, QString* error) override
    {
        // The raw bytes travel in the job's pdf field; it is the format that tells the scheduler
        // to pass them on without converting them.
        return SubmitDocument(SpoolerJob{printer, data, title, QString()}, CUPS_FORMAT_RAW, error);
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;

    // The job, then its one document, straight from memory.
    static int SubmitDocument(const SpoolerJob& job, const char* format, QString* error)
    {
        // Gives the reason if the caller wants one, and returns 0, which is no valid job number.
        const auto fail = [error](const QString& reason) {
            if (error)
                *error = reason;
            return 0;
        };
        if (!Cups().loaded)
            return fail(QStringLiteral("the print spooler is not installed"));
        if (!PlausibleName(job.printer))
            return fail(QStringLiteral("no such printer"));
        Connection http;
        if (!http.Get())
            return fail(QStringLiteral("the print spooler does not answer"));
        // These byte arrays own the text the calls below point to, so they must live until the
        // document is written.
        const QByteArray name = job.printer.toUtf8();
        const QByteArray title = job.title.toUtf8();
        const QByteArray media = job.media.toUtf8();
        // The job asked for directly: the library's own job creation first asks the scheduler
        // twice for the printer, once for every attribute it has.
        ipp_t* request = Cups().ippNewRequest(IPP_OP_CREATE_JOB);
        Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                            PrinterUri(job.printer).constData());
        Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                            Cups().cupsUser());
        Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
        // IPP wants the operation group first in a request, so this job attribute follows the
        // operation attributes.
        if (!media.isEmpty())
            Cups().ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media.constData());
        ipp_t* created = http.Request(request, "/");
        // Stays 0 when the scheduler refuses, does not answer or answers without a job-id, so one
        // test below covers all three.
        int id = 0;
        if (Succeeded(created)) {
            if (ipp_attribute_t* a = Cups().ippFindAttribute(created, "job-id", IPP_TAG_INTEGER))
                id = Cups().ippGetInteger(a, 0);
        }
        if (created)
            Cups().ippDelete(created);
        ++TheTraffic().requests;
        if (id <= 0)
            return fail(http.TimeLeft() ? LastError() : QStringLiteral("the print spooler does not answer"));
        // The document goes in one exchange: the windows answer while it is written.
        const auto [sent, finished] = Answering([&] {
            bool ok = Cups().cupsStartDocument(http.Get(), name.constData(), id, title.constData(), format, 1) ==
                      HTTP_STATUS_CONTINUE;
            // 150000 bytes go as 65536, 65536 and 18928. The first write that is not accepted ends
            // the loop.
            for (qsizetype at = 0; ok && at < job.pdf.size(); at += kChunk) {
                ok = Cups().cupsWriteRequestData(http.Get(), job.pdf.constData() + at,
                                                 static_cast<size_t>(qMin<qsizetype>(kChunk, job.pdf.size() - at))) ==
                     HTTP_STATUS_CONTINUE;
            }
            // Finishing is called after a failed write too. It closes the request and fetches the
            // scheduler's verdict, which counts in addition to ok.
            return std::pair<bool, ipp_status_t>(ok, Cups().cupsFinishDocument(http.Get(), name.constData()));
        });
        if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
            // The reason is taken before cancelling, since the cancel is an exchange as well and
            // would overwrite the stored error text.
            const QString reason = http.TimeLeft() ? LastError() : QStringLiteral("the print spooler does not answer");
            // A job left open would hold the queue; it goes if the spooler still listens.
            if (http.TimeLeft())
                Answering([&] { return Cups().cupsCancelJob2(http.Get(), name.constData(), id, 0); });
            return fail(reason);
        }
        return id;
    }

    JobProgress Progress(const QString& printer, int job) override
    {
        // Submitting returns 0 on failure, and that number must not be asked about: the state is
        // simply unknown.
        if (!Cups().loaded || job <= 0 || !PlausibleName(printer))
            return JobProgress::Unknown;
        Connection http;
        if (!http.Get())
            return JobProgress::Unknown;
        ipp_t* request = Cups().ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                            PrinterUri(printer).constData());
        Cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
        ipp_t* response = http.Request(request, "/");
        JobProgress progress = JobProgress::Unknown;
        if (Succeeded(response)) {
            if (ipp_attribute_t* a = Cups().ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
                const int state = Cups().ippGetInteger(a, 0);
                // Pending, held, processing and stopped jobs all count as waiting, since they may
                // still be printed. Without a successful answer progress stays Unknown.
                progress = state == IPP_JSTATE_COMPLETED                                 ? JobProgress::Printed
                           : state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED ? JobProgress::Failed
                                                                                         : JobProgress::Waiting;
            }
        }
        if (response)
            Cups().ippDelete(response);
        return progress;
    }

    bool Cancel(const QString& printer, int job) override
    {
        if (!Cups().loaded || job <= 0 || !PlausibleName(printer))
            return false;
        Connection http;
        if (!http.Get())
            return false;
        const QByteArray name = printer.toUtf8();
        // Counted by hand, because cupsCancelJob2 does not go through Connection::Request.
        ++TheTraffic().requests;
        // The last argument, 0, cancels the job without purging its record.
        return Answering([&] { return Cups().cupsCancelJob2(http.Get(), name.constData(), job, 0); }) == IPP_STATUS_OK;
    }

    // The first printer of an answer; the answer is freed.
    static bool Answer(ipp_t* response, PrinterDescription* printer)
    {
        // A failed or missing answer leaves the list empty, and the caller's description is then
        // not touched. A null printer asks just whether there is one.
        QList<PrinterDescription> found;
        if (Succeeded(response))
            found = ReadPrinters(response);
        if (response)
            Cups().ippDelete(response);
        if (found.isEmpty())
            return false;
        if (printer)
            *printer = found.first();
        return true;
    }

    // The default printer's name: the user's own, else the scheduler's, asked for by name alone.
    static QString DefaultName()
    {
        // The user's name is not checked against the scheduler here. If no such printer exists,
        // Printers() marks none as default.
        const QString user = UserDefaultName();
        if (!user.isEmpty())
            return user;
        Connection http;
        if (!http.Get())
            return {};
        static const char* const name[] = {"printer-name"};
        ipp_t* request = Cups().ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
        AskFor(request, name, 1);
        ipp_t* response = http.Request(request, "/");
        QString def;
        if (Succeeded(response)) {
            if (ipp_attribute_t* a = Cups().ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
                def = Text(a);
        }
        if (response)
            Cups().ippDelete(response);
        return def;
    }
};

} // namespace

// For a spooler that does not track its jobs: each one counts as printed at the first question.
Spooler::JobProgress Spooler::Progress(const QString&, int)
{
    return JobProgress::Printed;
}

bool Spooler::Cancel(const QString&, int)
{
    return false;
}

int Spooler::SubmitRaw(const QString&, const QByteArray&, const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("the spooler takes no raw jobs");
    return 0;
}

namespace {

// Not owned here. Null means the CUPS spooler is used.
Spooler*& Installed()
{
    static Spooler* spooler = nullptr;
    return spooler;
}

// The printer list of the command under way, asked for once.
QList<PrinterDescription> CommandPrinters()
{
    // Within a caller's command this just adds a level and the list is shared; alone it is a
    // command of its own, and the list is forgotten again at the end.
    SpoolerCommand command;
    CommandState& state = Command();
    if (!state.printers)
        state.printers = TheSpooler().Printers();
    // Returned as a copy, made before the local command ends and may clear the list.
    return *state.printers;
}

} // namespace

namespace {

// Drops the remembered answers, but leaves the budget and the connection alone.
void Forget(CommandState& state)
{
    state.printers.reset();
    state.named.clear();
    state.defaultPrinter.reset();
}

} // namespace

// For spoolers that supply just a list: searches it without regard to case, leaving the caller's
// description untouched when nothing matches.
bool Spooler::Printer(const QString& name, PrinterDescription* printer)
{
    for (const PrinterDescription& p : Printers()) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (printer)
                *printer = p;
            return true;
        }
    }
    return false;
}

bool Spooler::DefaultPrinter(PrinterDescription* printer)
{
    for (const PrinterDescription& p : Printers()) {
        if (p.isDefault) {
            if (printer)
                *printer = p;
            return true;
        }
    }
    return false;
}

// Hands out the live counters themselves, not a snapshot.
SpoolerTraffic& Traffic()
{
    return TheTraffic();
}

SpoolerCommand::SpoolerCommand()
{
    CommandState& state = Command();
    // Just the outermost command sets the budget and starts with no answers. Nested ones, such as
    // FindQueue called within a caller's command, share both.
    if (state.depth++ == 0) {
        state.remaining = kSpoolerCommandMilliseconds;
        Forget(state);
    }
}

SpoolerCommand::~SpoolerCommand()
{
    CommandState& state = Command();
    if (--state.depth == 0) {
        // Printers may change between commands, so no answer is carried over to the next.
        Forget(state);
        CloseCommandConnection();
    }
}

int SpoolerCommand::Remaining()
{
    const CommandState& state = Command();
    // An exchange outside any command has a command's budget of its own.
    if (state.depth == 0)
        return kSpoolerCommandMilliseconds;
    // After an overrun to, say, -150 this gives 0, and the next Connection does not even try to
    // connect.
    return static_cast<int>(qMax<qint64>(0, state.remaining));
}

void SpoolerCommand::Spend(qint64 milliseconds)
{
    CommandState& state = Command();
    // Outside a command there is no budget to charge.
    if (state.depth > 0)
        state.remaining -= milliseconds;
}

Spooler& TheSpooler()
{
    // The installed spooler is looked up at each call, so a change takes effect with the next one.
    static CupsSpooler cups;
    return Installed() ? *Installed() : cups;
}

void SetSpoolerWaitHook(std::function<void()> hook)
{
    // The hook is called on the application's thread while an exchange runs; an empty function
    // makes exchanges run in place again.
    WaitHook() = std::move(hook);
}

void SetSpoolerForTests(Spooler* spooler)
{
    Installed() = spooler;
    // Answers remembered so far came from the previous spooler.
    Forget(Command());
}

bool FindDefaultPrinter(PrinterDescription* printer)
{
    SpoolerCommand command;
    CommandState& state = Command();
    if (!state.defaultPrinter) {
        PrinterDescription p;
        if (TheSpooler().DefaultPrinter(&p)) {
            state.defaultPrinter = p;
        } else {
            // No default set: the first printer stands in, as the print dialog would show it.
            const QList<PrinterDescription> printers = CommandPrinters();
            // The typed empty optional fills the outer layer and leaves the inner one empty, which
            // records that there is no printer. A plain nullopt would clear the outer layer, and
            // the next call would ask again.
            state.defaultPrinter = printers.isEmpty() ? std::optional<PrinterDescription>() : printers.first();
        }
        // Also stored under its name, so that a FindQueue for it within the same command needs no
        // further request.
        if (*state.defaultPrinter)
            state.named.insert(state.defaultPrinter->value().name.toLower(), *state.defaultPrinter);
    }
    if (!*state.defaultPrinter)
        return false;
    if (printer)
        *printer = **state.defaultPrinter;
    return true;
}

QString DefaultPrinterName()
{
    PrinterDescription p;
    return FindDefaultPrinter(&p) ? p.name : QString();
}

QStringList PrinterNames()
{
    QStringList names;
    // The spooler's printers in its own order; those given through SetOwnPrinters are not among
    // them.
    for (const PrinterDescription& p : CommandPrinters())
        names << p.name;
    return names;
}

namespace {

// A function instead of a list: it is called at each lookup, so changes to the own printers show
// at once.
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
    // Own printers come first and hide a queue of the same name. They must match exactly, whereas
    // queues are matched without regard to case. The test is needed because calling an empty
    // std::function throws.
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
    SpoolerCommand command;
    CommandState& state = Command();
    // "Kitchen" and "KITCHEN" share one entry, in line with the matching below.
    const QString key = name.toLower();
    auto it = state.named.find(key);
    if (it == state.named.end()) {
        std::optional<PrinterDescription> found;
        if (state.printers) {
            // The list is here already: no need to ask again.
            for (const PrinterDescription& p : std::as_const(*state.printers)) {
                if (p.name.compare(name, Qt::CaseInsensitive) == 0)
                    found = p;
            }
        } else {
            PrinterDescription p;
            if (TheSpooler().Printer(name, &p))
                found = p;
        }
        // A miss is stored as an empty optional, so a printer that is gone is asked for once per
        // command.
        it = state.named.insert(key, found);
    }
    if (!*it)
        return false;
    // Copied out now, because the entry may be cleared when the local command ends.
    if (printer)
        *printer = **it;
    return true;
}

} // namespace print
