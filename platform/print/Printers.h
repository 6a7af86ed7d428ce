#pragma once

#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

namespace print {

enum class PrinterState
{
    Idle,
    Processing,
    Stopped
};

// A printer as the spooler describes it, with the default settings of its driver.
struct PrinterDescription
{
    QString name;
    QString driver; // make and model
    QString port;   // device URI
    bool isDefault = false;
    PrinterState state = PrinterState::Idle;
    bool acceptingJobs = true;
    int dpiX = 300;
    int dpiY = 300;
    QSizeF paperMm{210.0, 297.0};
    QMarginsF marginsMm;
    // The smallest and largest custom page the driver takes (media=Custom.WxH); empty when it
    // takes none.
    QSizeF customMinMm;
    QSizeF customMaxMm;

    bool TakesCustomSize() const { return !customMaxMm.isEmpty(); }
    // Roll paper: the receipt widths (58, 76, 80, 112 mm), never a sheet.
    bool IsRoll() const { return paperMm.width() > 0 && paperMm.width() <= kWidestRollMm; }

    static constexpr double kWidestRollMm = 120.0;
};

// A document for the spooler, with the paper it is to be printed on.
struct SpoolerJob
{
    QString printer;
    QByteArray pdf;
    QString title;
    // A custom page ("Custom.80x612mm") for the job; empty for the printer's own paper.
    QString media;
};

// The print spooler underneath: CUPS, unless a test puts its own in place. Every call returns
// within the time left to the current spooler command (below), also when the spooler does not
// answer.
class Spooler
{
public:
    virtual ~Spooler() = default;
    // Every printer; the one set as the default (by the user's environment or the system) says so.
    virtual QList<PrinterDescription> Printers() = 0;
    // Queues a PDF document, streamed to the job: no copy of a receipt is left in a file. Returns
    // the job id, or 0 with the spooler's reason when it refused or did not answer.
    virtual int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) = 0;
    // Queues bytes the spooler passes to the printer as they are (a raw queue of a printer that takes
    // its own commands). Same result as Submit.
    virtual int SubmitRaw(const QString& printer, const QByteArray& data, const QString& title, QString* error);

    // The printer of that name (letter case ignored), asked for alone. False when it is unknown.
    virtual bool Printer(const QString& name, PrinterDescription* printer);
    // The default printer, asked for alone. False when there is none.
    virtual bool DefaultPrinter(PrinterDescription* printer);
    // Queues a job on the paper it names.
    virtual int SubmitJob(const SpoolerJob& job, QString* error)
    {
        return Submit(job.printer, job.pdf, job.title, error);
    }

    enum class JobProgress
    {
        Waiting, // queued, held, or being passed to the printer
        Printed, // the spooler has passed all of it to the printer
        Failed,  // cancelled or aborted
        Unknown  // the spooler did not say
    };
    // How far a queued job has got. A spooler that cannot tell takes the job as printed once queued.
    virtual JobProgress Progress(const QString& printer, int job);
    // Takes a job out of its queue; false when the spooler did not.
    virtual bool Cancel(const QString& printer, int job);
};

// What the spooler was asked since the counts were last reset: connections opened and requests sent.
struct SpoolerTraffic
{
    int connections = 0;
    int requests = 0;
};
SpoolerTraffic& Traffic();

Spooler& TheSpooler();
// nullptr puts CUPS back.
void SetSpoolerForTests(Spooler* spooler);

// Called on the application's thread, every few tens of milliseconds, while an exchange with the
// spooler waits for its answer: the window layer lets the windows repaint and their timers run,
// so a spooler that is slow to answer never freezes them for the whole of the command's time.
void SetSpoolerWaitHook(std::function<void()> hook);

// How long all exchanges with the spooler of one command may take together.
constexpr int kSpoolerCommandMilliseconds = 3000;

// One user command's dealings with the spooler (a print with its copies, a printer lookup).
// While one is alive every exchange goes over one connection, each printer is asked for once and
// that answer serves every lookup, and all exchanges share one time budget, so a spooler that
// accepts connections and never answers costs the command a few seconds at most. Commands nest;
// the outermost one counts. A lookup outside any command is a command of its own.
class SpoolerCommand
{
public:
    SpoolerCommand();
    ~SpoolerCommand();
    SpoolerCommand(const SpoolerCommand&) = delete;
    SpoolerCommand& operator=(const SpoolerCommand&) = delete;

    // Milliseconds left to the current command's exchanges (0 when spent).
    static int Remaining();
    // Books the time an exchange took against the current command.
    static void Spend(qint64 milliseconds);
};

// Printers the program drives itself, beside the spooler's: found by name as they are (first, so a
// queue given the same name later does not take their place), so a preview measures their paper;
// the spooler is never given a job for them.
void SetOwnPrinters(std::function<QList<PrinterDescription>()> list);

// Name of the system's default printer; empty when no printer is installed.
QString DefaultPrinterName();
QStringList PrinterNames();
// The printer of that name (spooler names ignore letter case); false when the spooler does not know it.
bool FindPrinter(const QString& name, PrinterDescription* printer);
// The same among the spooler's printers only.
bool FindQueue(const QString& name, PrinterDescription* printer);
// The default printer with its description; false when there is no printer at all.
bool FindDefaultPrinter(PrinterDescription* printer);

// The printer description blocks handed to a printer context: the driver, device and port names,
// and the device settings (sizes in tenths of a millimetre).
struct DevNames
{
    QString driver;
    QString device;
    QString output;
    bool isDefault = false;
};

enum DevModeFields : unsigned
{
    DM_ORIENTATION = 0x1,
    DM_PAPERSIZE = 0x2,
    DM_PAPERLENGTH = 0x4,
    DM_PAPERWIDTH = 0x8,
    DM_PRINTQUALITY = 0x400,
    DM_YRESOLUTION = 0x2000
};

enum DevModeValues : int
{
    DMORIENT_PORTRAIT = 1,
    DMORIENT_LANDSCAPE = 2,
    DMPAPER_DRIVER = 0, // the driver's default paper
    DMPAPER_USER = 256
};

struct DevMode
{
    QString deviceName;
    unsigned fields = 0;
    int orientation = DMORIENT_PORTRAIT;
    int paperSize = DMPAPER_DRIVER;
    int paperLength = 0;
    int paperWidth = 0;
    int printQuality = 0; // horizontal resolution in dots per inch
    int yResolution = 0;
    // The edges the driver cannot print on, in millimetres.
    QMarginsF marginsMm;
};

} // namespace print
