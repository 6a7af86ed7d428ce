/*
 * Tests the receipt printing path twice over: against an in-memory spooler that records jobs, and
 * against the real CUPS service with a PDF queue. Each test sets the global Settings(), builds the
 * current receipt with BuildFromSale and then calls PrintReceipt or PrintSaleReceipts, which read
 * both. The active spooler is global too: a FakeSpooler installs itself when constructed, while
 * the CUPS tests install nullptr or a wrapper by hand and must take the wrapper out before it is
 * destroyed. Message boxes and dialogs are answered by test doubles, so a test queues its answers
 * before it prints.
 */
#include "app/AppSettings.h"
#include "platform/db/Database.h"
#include "platform/print/Printers.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using receipt_testing::FakeSpooler;
using receipt_testing::FakeWindow;
using receipt_testing::SampleSale;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Gives each test a fresh folder, spooler, message box recorder and window. Constructing the
// spooler member already makes it the active one, so nothing in SetUp has to install it.
class PrintTest : public ::testing::Test
{
protected:
    // Roll-A is the printer the settings name and Roll-B is the system default. Keeping them apart
    // lets a test tell from a job's printer name whether the named printer or the fall-back was
    // used. The receipt is built last because its look is taken from the settings.
    void SetUp() override
    {
        spooler.Add("Roll-A");
        spooler.Add("Roll-B", true);
        Settings().printerName = "Roll-A";
        Settings().secondPrinterName = "Roll-B";
        Settings().showPrintDone = false;
        BuildFromSale(SampleSale(2), LookFrom(Settings()));
    }
    // Runs while the spooler and window members still exist, since the fixture's members are
    // destroyed after TearDown.
    void TearDown() override { ResetReceipt(); }

    TestFolder folder;
    FakeSpooler spooler;
    MessageBoxes boxes;
    FakeWindow window;
};

// An empty name, a null output pointer and an unknown name all make GetPrinterDevice return false.
// On success the paper size is in tenths of a millimetre: the fake roll of 80 x 200 mm reads as
// 800 x 2000.
TEST_F(PrintTest, PrinterDeviceDescribesTheNamedPrinter)
{
    print::DevNames names;
    print::DevMode mode;
    EXPECT_FALSE(GetPrinterDevice(QString(), &names, &mode));
    EXPECT_FALSE(GetPrinterDevice("Roll-A", nullptr, &mode));
    EXPECT_FALSE(GetPrinterDevice("Roll-A", &names, nullptr));
    EXPECT_FALSE(GetPrinterDevice("Roll-C", &names, &mode));
    ASSERT_TRUE(GetPrinterDevice("roll-a", &names, &mode)) << "spooler names ignore letter case";
    EXPECT_EQ(names.device, "Roll-A");
    EXPECT_EQ(names.driver, "Roll printer");
    EXPECT_EQ(names.output, "usb://roll/Roll-A");
    EXPECT_EQ(mode.paperWidth, 800);
    EXPECT_EQ(mode.paperLength, 2000);
    EXPECT_EQ(mode.printQuality, 203);
    EXPECT_EQ(mode.orientation, print::DMORIENT_PORTRAIT);
}

TEST_F(PrintTest, OneReceiptIsOneDocumentOnTheCurrentPrinter)
{
    EXPECT_TRUE(PrintReceipt(window));
    ASSERT_EQ(spooler.jobs.size(), 1);
    EXPECT_EQ(spooler.jobs.first().printer, "Roll-A");
    EXPECT_EQ(spooler.jobs.first().title, "收款收据");
    EXPECT_GT(spooler.jobs.first().bytes, 1000);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    // The scale is printer dots per screen dot, here 203 / 96, or about 2.11, and it must still
    // hold after the print.
    EXPECT_DOUBLE_EQ(window.Scale().sx, 203.0 / window.Scale().screenX);
}

// The first print finds no "Removed" and takes the default, Roll-B, and writes that name into the
// settings in memory. The second print then starts from Roll-B. The stored set4 column stays
// empty, so the replacement lasts only as long as the run.
TEST_F(PrintTest, AMissingPrinterGivesWayToTheDefaultForTheRestOfTheRun)
{
    Settings().printerName = "Removed";
    EXPECT_TRUE(PrintReceipt(window));
    EXPECT_TRUE(PrintReceipt(window));
    EXPECT_EQ(spooler.JobPrinters(), (QStringList{"Roll-B", "Roll-B"}));
    EXPECT_EQ(Settings().printerName, "Roll-B");
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), "select set4 from INFO"), QStringList{""})
        << "the fall-back is not stored";
}

// The fall-back applies to a printer that is missing, not to one that exists but can't print: in
// the last three cases Roll-B is ready and is the default, yet it gets no job. Every case must end
// with one message and an unchanged printer name.
TEST_F(PrintTest, NoUsablePrinterSaysSoAndPrintsNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(FakeSpooler&)> setup;
        QString printerAfter;
    };
    const Case cases[] = {
        {"no printer at all", [](FakeSpooler& s) { s.printers.clear(); }, "Roll-A"},
        {"stopped", [](FakeSpooler& s) { s.printers[0].state = print::PrinterState::Stopped; }, "Roll-A"},
        {"not accepting jobs", [](FakeSpooler& s) { s.printers[0].acceptingJobs = false; }, "Roll-A"},
        {"job refused", [](FakeSpooler& s) { s.refuse = true; }, "Roll-A"},
    };
    // Each setup alters the spooler, so the printers, the refusal flag, the jobs, the messages and
    // the printer name are put back before the next case.
    for (const Case& c : cases) {
        spooler.printers.clear();
        spooler.Add("Roll-A");
        spooler.Add("Roll-B", true);
        spooler.refuse = false;
        spooler.jobs.clear();
        boxes.Clear();
        Settings().printerName = "Roll-A";
        c.setup(spooler);
        EXPECT_FALSE(PrintReceipt(window)) << c.what;
        EXPECT_TRUE(spooler.jobs.isEmpty()) << c.what;
        EXPECT_EQ(boxes.Texts(), QStringList{kPrinterUnavailable}) << c.what;
        // The mask keeps just the button bits, so the check holds whatever icon the box shows.
        EXPECT_EQ(boxes.Calls().value(0).type & MB_TYPEMASK, unsigned(MB_OK));
        EXPECT_EQ(Settings().printerName, c.printerAfter) << c.what;
    }
}

// With askPrintAgain on, the question comes once per printer, after its first copy. Two yes
// answers give A, A, B, B and two no answers give A, B. The second printer's name must not stay
// behind in printerName, or the next sale would start on the wrong printer.
TEST_F(PrintTest, SaleCopiesGoToPrinterOneThenPrinterTwo)
{
    Settings().askPrintAgain = true;
    Settings().secondPrinterOn = true;
    boxes.Answer(IDYES);
    boxes.Answer(IDYES);
    PrintSaleReceipts(window);
    EXPECT_EQ(spooler.JobPrinters(), (QStringList{"Roll-A", "Roll-A", "Roll-B", "Roll-B"}));
    EXPECT_EQ(Settings().printerName, "Roll-A");
    ASSERT_EQ(boxes.Calls().size(), 2);
    for (const MessageBoxCall& call : boxes.Calls()) {
        EXPECT_EQ(call.text, "是否再打印一份?");
        EXPECT_EQ(call.caption, "printer");
        EXPECT_EQ(call.type, unsigned(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(call.owner, window.Window());
    }

    spooler.jobs.clear();
    boxes.Clear();
    boxes.Answer(IDNO);
    boxes.Answer(IDNO);
    PrintSaleReceipts(window);
    EXPECT_EQ(spooler.JobPrinters(), (QStringList{"Roll-A", "Roll-B"}));

    // A copy that fails does not stop the second printer.
    spooler.jobs.clear();
    boxes.Clear();
    Settings().askPrintAgain = false;
    // Roll-A now fails before a job is made, so the single message belongs to it and the single
    // job to Roll-B.
    spooler.printers[0].state = print::PrinterState::Stopped;
    PrintSaleReceipts(window);
    EXPECT_EQ(spooler.JobPrinters(), QStringList{"Roll-B"});
    EXPECT_EQ(boxes.Texts(), QStringList{kPrinterUnavailable});
    EXPECT_EQ(Settings().printerName, "Roll-A");
}

// One printer and one yes answer make two copies. The notice appears after the first; its box ends
// up ticked, so the second copy prints without a notice and the counter stays at 1.
TEST_F(PrintTest, NoticeAfterEachCopyUntilTheCashierSaysNoMore)
{
    Settings().showPrintDone = true;
    Settings().askPrintAgain = true;
    boxes.Answer(IDYES);
    int notices = 0;
    // The driver has to exist before PrintSaleReceipts runs, because the dialog is modal and the
    // lambda is what ends it. The value the lambda returns is the button that closes the dialog.
    ModalDriver driver([&](CDialog& dialog) {
        ++notices;
        EXPECT_EQ(dialog.windowTitle(), "恭喜");
        EXPECT_EQ(dialog.GetDlgItemText(CPrintDoneDialog::IDC_NO_MORE_NOTICE), "不再提醒");
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "确定");
        EXPECT_FALSE(dialog.IsDlgButtonChecked(CPrintDoneDialog::IDC_NO_MORE_NOTICE));
        EXPECT_EQ(spooler.jobs.size(), 1) << "the next copy waits for the notice";
        // Three clicks leave the box ticked: off, on, off for showPrintDone. Each click must reach
        // both the settings in memory and the remark2 column at once, without waiting for OK.
        dialog.Item<QCheckBox>(CPrintDoneDialog::IDC_NO_MORE_NOTICE)->click();
        EXPECT_FALSE(Settings().showPrintDone);
        EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), "select remark2 from INFO where id=1"), QStringList{"0"});
        dialog.Item<QCheckBox>(CPrintDoneDialog::IDC_NO_MORE_NOTICE)->click();
        EXPECT_TRUE(Settings().showPrintDone);
        EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), "select remark2 from INFO where id=1"), QStringList{"1"});
        dialog.Item<QCheckBox>(CPrintDoneDialog::IDC_NO_MORE_NOTICE)->click();
        return static_cast<int>(IDOK);
    });
    PrintSaleReceipts(window);
    EXPECT_EQ(spooler.jobs.size(), 2);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), "select remark2 from INFO where id=1"), QStringList{"0"});
}

// Counts what the print asks of the spooler.
class AskedSpooler : public FakeSpooler
{
public:
    bool Printer(const QString& name, print::PrinterDescription* printer) override
    {
        asked << name;
        return print::Spooler::Printer(name, printer);
    }
    bool DefaultPrinter(print::PrinterDescription* printer) override
    {
        ++defaults;
        return print::Spooler::DefaultPrinter(printer);
    }
    int defaults = 0;
    QStringList asked;
};

// One command asks for each printer it uses once, whatever the copies; the default only when the
// named printer is gone. (On CUPS a lookup is one request: see ALongSaleComesOutWhole... below.)
TEST(PrintAsks, OnlyForThePrintersItUsesAndOnceEach)
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeWindow window;
    AskedSpooler spooler;
    spooler.Add("Roll-A");
    spooler.Add("Roll-B", true);
    Settings().showPrintDone = false;
    BuildFromSale(SampleSale(2), LookFrom(Settings()));
    struct Case
    {
        const char* what;
        QString printer;
        bool second;
        QStringList asked;
        int defaults;
    };
    // The last case shows the cost of a fall-back: one lookup for "Removed" and one request for
    // the default, with no further lookup of Roll-B by name.
    const Case cases[] = {
        {"the named printer", "Roll-A", false, {"Roll-A"}, 0},
        {"two copies on each of two printers", "Roll-A", true, {"Roll-A", "Roll-B"}, 0},
        {"a printer that is gone", "Removed", false, {"Removed"}, 1},
    };
    for (const Case& c : cases) {
        spooler.asked.clear();
        spooler.defaults = 0;
        spooler.jobs.clear();
        // Set again for every case, since a fall-back replaces printerName in memory.
        Settings().printerName = c.printer;
        Settings().secondPrinterName = "Roll-B";
        Settings().secondPrinterOn = c.second;
        Settings().askPrintAgain = c.second;
        boxes.Answer(IDYES);
        boxes.Answer(IDYES);
        PrintSaleReceipts(window);
        EXPECT_EQ(spooler.asked, c.asked) << c.what;
        EXPECT_EQ(spooler.defaults, c.defaults) << c.what;
        // Two copies on each of two printers make 4 jobs; the other cases have one printer and no
        // question, so 1 job.
        EXPECT_EQ(spooler.jobs.size(), c.second ? 4 : 1) << c.what;
        boxes.Clear();
    }
    ResetReceipt();
}

// With the data sources forgotten, storing the choice fails and a message says so, but the setting
// in memory has to change all the same, or the notice would return after the next copy.
TEST_F(PrintTest, NoticeChoiceWithoutTheDatabaseStillSwitchesForTheRun)
{
    db::ForgetDataSources();
    CPrintDoneDialog notice(window.Window());
    ModalDriver driver([&](CDialog& dialog) {
        dialog.Item<QCheckBox>(CPrintDoneDialog::IDC_NO_MORE_NOTICE)->click();
        return static_cast<int>(IDOK);
    });
    Settings().showPrintDone = true;
    notice.DoModal();
    EXPECT_FALSE(Settings().showPrintDone);
    EXPECT_EQ(boxes.Texts(), QStringList{"不能打开数据库"});
}

// Hands jobs to the real spooler and keeps their ids.
class CountingCups : public print::Spooler
{
public:
    explicit CountingCups(print::Spooler& cups) : m_cups(cups) {}
    QList<print::PrinterDescription> Printers() override { return m_cups.Printers(); }
    bool Printer(const QString& name, print::PrinterDescription* printer) override
    {
        return m_cups.Printer(name, printer);
    }
    bool DefaultPrinter(print::PrinterDescription* printer) override { return m_cups.DefaultPrinter(printer); }
    // Goes through SubmitJob with an empty media name, so both ways of submitting are recorded in
    // one place.
    int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) override
    {
        return SubmitJob(print::SpoolerJob{printer, pdf, title, QString()}, error);
    }
    int SubmitJob(const print::SpoolerJob& job, QString* error) override
    {
        // An empty path means no copy is wanted. Truncate makes each job replace the one before,
        // and a copy that can't be opened doesn't hold up the job.
        if (!sent.isEmpty()) {
            QFile copy(sent);
            if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
                copy.write(job.pdf);
        }
        // The id is kept whatever it is, so ids and media have one entry per attempt and the same
        // index in both means the same job.
        const int id = m_cups.SubmitJob(job, error);
        ids << id;
        media << job.media;
        return id;
    }
    QStringList media;
    QList<int> ids;
    QString sent; // a copy of the last document handed over

private:
    print::Spooler& m_cups;
};

// Where cups-pdf writes the jobs of this user.
QString PdfFolder()
{
    QString out = QStringLiteral("${HOME}/PDF");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(conf.readAll()).split('\n')) {
            if (line.startsWith(QLatin1String("Out ")))
                out = line.mid(4).trimmed();
        }
    }
    const passwd* pw = getpwuid(getuid());
    return out.replace(QLatin1String("${HOME}"), QString::fromLocal8Bit(pw ? pw->pw_dir : "/root"));
}

// The file cups-pdf wrote for that job, once it stopped growing; empty when none came within 90 s.
// cups-pdf names the file after the title and, with the Label=2 option ./test.sh gives the test
// printers, ends it with the job id: only that file is this job's. Other programs print into the
// same folder.
QString WaitForPdf(int job)
{
    const QDir folderOfPdfs(PdfFolder());
    const QString suffix = QStringLiteral("-job_%1.pdf").arg(job);
    QString pdf;
    QElapsedTimer waited;
    waited.start();
    while (pdf.isEmpty() && waited.elapsed() < 90000) {
        for (const QFileInfo& f : folderOfPdfs.entryInfoList({QStringLiteral("*") + suffix}, QDir::Files))
            pdf = f.filePath();
        if (pdf.isEmpty())
            QThread::msleep(200);
    }
    // The backend writes the file in place: wait until it stops growing.
    qint64 size = -1;
    // Compares sizes a second apart, and an empty file never counts as finished. Sizes of 0, 40000
    // and 40000 take two passes: the first records 0 and must go on, the second records 40000 and
    // the next check finds it unchanged.
    while (!pdf.isEmpty() && waited.elapsed() < 90000 && (size <= 0 || QFileInfo(pdf).size() != size)) {
        size = QFileInfo(pdf).size();
        QThread::msleep(1000);
    }
    return pdf;
}

// Returns what the program wrote to standard output within 30 s. A program that can't be started
// gives an empty string, which the callers notice when their expected text or page count isn't
// there.
QString Output(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A cups-pdf queue of its own whose paper is an 80 mm roll, for the length of one test.
class RollQueue
{
public:
    RollQueue()
    {
        const QString driver = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        QFile source(driver);
        if (!source.open(QIODevice::ReadOnly))
            return;
        QString ppd = QString::fromLatin1(source.readAll());
        // The paper in points, at 72 to the inch: 80 mm / 25.4 x 72 = 226.77 and 200 mm gives
        // 566.93.
        const QString size = QStringLiteral("226.77 566.93");
        const QString code = QStringLiteral("\"<</PageSize[%1]/ImagingBBox null>>setpagedevice\"").arg(size);
        // A PPD describes a paper size under four keywords, and they have to agree. For each one
        // the default is switched to X80MMY200MM and an entry of that name is inserted just before
        // the A4 entry, which serves as the marker. PageSize and PageRegion take the PostScript
        // code, ImageableArea takes "0 0 226.77 566.93" for no margins, and PaperDimension takes
        // the bare size.
        for (const char* key : {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"}) {
            const QString k = QString::fromLatin1(key);
            ppd.replace(QRegularExpression(QStringLiteral("\\*Default%1: \\S+").arg(k)),
                        QStringLiteral("*Default%1: X80MMY200MM").arg(k));
            const QString value = k == QLatin1String("ImageableArea")    ? QStringLiteral("\"0 0 %1\"").arg(size)
                                  : k == QLatin1String("PaperDimension") ? QStringLiteral("\"%1\"").arg(size)
                                                                         : code;
            ppd.replace(QStringLiteral("*%1 A4/").arg(k),
                        QStringLiteral("*%1 X80MMY200MM/80 x 200 mm: %2\n*%1 A4/").arg(k, value));
        }
        const QString file = QDir(m_dir.path()).filePath(QStringLiteral("roll.ppd"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return;
        // Latin-1 maps each byte to one character and back, so the parts of the driver file that
        // weren't edited are written unchanged.
        out.write(ppd.toLatin1());
        out.close();
        // The process id keeps test runs going on at the same time from sharing a queue.
        const QString name = QStringLiteral("Tillwright-Roll-%1").arg(QCoreApplication::applicationPid());
        QProcess add;
        add.start(QStringLiteral("lpadmin"),
                  {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                   QStringLiteral("-P"), file, QStringLiteral("-o"), QStringLiteral("Label=2")});
        // The name is stored only after lpadmin ended normally with code 0, so the destructor
        // deletes just a queue that was really added.
        if (add.waitForFinished(60000) && add.exitStatus() == QProcess::NormalExit && add.exitCode() == 0)
            m_name = name;
    }
    ~RollQueue()
    {
        if (!m_name.isEmpty())
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
    }
    QString Name() const { return m_name; }

private:
    QTemporaryDir m_dir;
    QString m_name;
};

// Picks a cups-pdf queue that accepts jobs and isn't stopped. Roll queues are passed over because
// the sheet test needs pages of a fixed length. An empty result makes the callers skip.
QString FirstPdfPrinter()
{
    for (const print::PrinterDescription& p : print::TheSpooler().Printers()) {
        if (p.port.startsWith(QLatin1String("cups-pdf:")) && p.acceptingJobs &&
            p.state != print::PrinterState::Stopped && !p.IsRoll())
            return p.name;
    }
    return {};
}

// Takes the header fields from SampleSale and fills the receipt up to kMaxItems. The totals are
// written out for 99 lines: 99 x 2 = 198, 99 x 12.5 = 1237.5 and 99 x 11.25 = 1113.75. They must
// change along with the limit. The line break in the remark gives two lines to find after the
// items.
SaleReceiptInput LongSale()
{
    SaleReceiptInput sale = SampleSale(0);
    for (int i = 1; i <= ReceiptContent::kMaxItems; ++i)
        sale.lines.append({QStringLiteral("货品%1号").arg(i), "2", "6.25", "12.5", "11.25"});
    sale.quantityTotal = 198;
    sale.amountTotal = 1237.5;
    sale.discountedTotal = 1113.75;
    sale.remark = QStringLiteral("谢谢惠顾\n欢迎再来");
    return sale;
}

// A 99-line sale on a real PDF queue: an A4 one goes on over pages, a roll one is cut to the
// receipt. One connection, a lookup of the named printer alone and the job itself.
void PrintLongSaleThrough(const QString& printer, bool roll)
{
    TestFolder folder;
    MessageBoxes boxes;
    CountingCups spooler(print::TheSpooler());
    spooler.sent = QDir(folder.StartFolder()).filePath(QStringLiteral("sent.pdf"));
    print::SetSpoolerForTests(&spooler);
    Settings().printerName = printer;
    Settings().showPrintDone = false;
    Settings().printUnitPrice = true;
    FakeWindow window;
    BuildFromSale(LongSale(), LookFrom(Settings()));
    // Cleared after the receipt is built and read straight after the print, so the counts cover
    // PrintReceipt and nothing else.
    print::Traffic() = {};
    // Within the command's few seconds, or it would have failed.
    const bool printed = PrintReceipt(window);
    const print::SpoolerTraffic traffic = print::Traffic();
    // Taken out before the first ASSERT: an early return would otherwise leave the global spooler
    // pointing at a destroyed local object.
    print::SetSpoolerForTests(nullptr);
    ASSERT_TRUE(printed) << printer.toStdString() << ": " << boxes.Texts().join(' ').toStdString();
    ASSERT_EQ(spooler.ids.size(), 1);
    EXPECT_EQ(traffic.connections, 1) << printer.toStdString();
    EXPECT_EQ(traffic.requests, 3) << "the printer's attributes, the job, its document";

    const QString pdf = WaitForPdf(spooler.ids.first());
    ASSERT_FALSE(pdf.isEmpty()) << "no *-job_" << spooler.ids.first() << ".pdf in " << PdfFolder().toStdString()
                                << " (is the printer set up with -o Label=2, as ./test.sh does?)";
    const QString info = Output(QStringLiteral("pdfinfo"), {pdf});
    const int pages = QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(info).captured(1).toInt();
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size: +([0-9.]+) x ([0-9.]+) pts")).match(info);
    const QString text =
        Output(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, "-"});
    if (roll) {
        EXPECT_EQ(pages, 1) << "one page as long as the receipt";
        // Turns points into millimetres: 226.77 x 25.4 / 72 = 80.
        EXPECT_NEAR(size.captured(1).toDouble() * 25.4 / 72, 80, 0.5);
        ASSERT_EQ(spooler.media.size(), 1);
        EXPECT_TRUE(spooler.media.first().startsWith(QLatin1String("Custom.80x")))
            << spooler.media.first().toStdString();
        // Cuts the length out of the media name: mid(10) drops "Custom.80x" and chopped(2) the
        // unit, so "Custom.80x1500mm" gives 1500.
        const double asked = spooler.media.first().mid(10).chopped(2).toDouble();
        EXPECT_NEAR(size.captured(2).toDouble() * 25.4 / 72, asked, 1.0) << "the driver took the custom length";
    } else {
        EXPECT_GT(pages, 1) << "the lines go on over further pages";
        EXPECT_TRUE(spooler.media.value(0).isEmpty());
    }
    // The PDF printer's own stages lose the text of some glyphs (see above), never a line: every
    // item is there, and the totals and remark after the last. On a custom page its Ghostscript
    // stage draws the text as outlines, with no text left to read.
    if (!roll) {
        EXPECT_EQ(text.count(QStringLiteral("货品")), ReceiptContent::kMaxItems) << pdf.toStdString();
        const qsizetype lastItem = text.lastIndexOf(QStringLiteral("货品"));
        for (const char* after : {"收银员", "谢谢惠顾", "欢迎再来"})
            EXPECT_GT(text.indexOf(QString::fromUtf8(after)), lastItem) << after << " after the last line";
    }
    // What the spooler was handed reads back whole, in order.
    const QString sent = Output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                                              QStringLiteral("UTF-8"), spooler.sent, "-"})
                             .remove(QRegularExpression(QStringLiteral("\\s")));
    qsizetype at = 0;
    for (int i = 1; i <= ReceiptContent::kMaxItems; ++i) {
        // The trailing 2 is the quantity, and 号 after the number keeps item 1 from matching item
        // 10. Searching from the last hit enforces the order, and a missing item gives -1, which
        // fails the check.
        const qsizetype found = sent.indexOf(QStringLiteral("货品%1号2").arg(i), at);
        ASSERT_GE(found, at) << "item " << i;
        at = found;
    }
    for (const char* after : {"合计数量:198", "总额:1237.5", "谢谢惠顾", "欢迎再来"})
        EXPECT_GT(sent.indexOf(QString::fromUtf8(after), at), at) << after;
    // An ASSERT that failed earlier leaves the PDF in its folder, where it can be looked at.
    QFile::remove(pdf);
    ResetReceipt();
}

TEST(PrintThroughCups, ALongSaleGoesOnOverTheSheetsOfAnA4Queue)
{
    print::SetSpoolerForTests(nullptr);
    const QString sheet = FirstPdfPrinter();
    if (sheet.isEmpty())
        GTEST_SKIP() << "no PDF printer in CUPS (./test.sh sets one up)";
    PrintLongSaleThrough(sheet, false);
}

// The first lookup only shows that cups-pdf is present; the print itself goes to the roll queue,
// which is removed when this test ends.
TEST(PrintThroughCups, ALongSaleOnARollQueueIsOnePageCutToTheReceipt)
{
    print::SetSpoolerForTests(nullptr);
    if (FirstPdfPrinter().isEmpty())
        GTEST_SKIP() << "no PDF printer in CUPS (./test.sh sets one up)";
    RollQueue roll;
    if (roll.Name().isEmpty())
        GTEST_SKIP() << "cannot add a roll queue of its own (lpadmin needs the rights of root or lpadmin)";
    PrintLongSaleThrough(roll.Name(), true);
}

// The scheduler doesn't answer, so both printers fail with a message each, yet the total must stay
// within one budget plus 1.5 s. A budget per printer would take twice as long. printerName must
// survive: no answer is not the same as a printer that is gone.
TEST(PrintThroughCups, ASilentSchedulerCostsThePrintAFewSecondsAndSaysSo)
{
    print::SetSpoolerForTests(nullptr);
    testing_support::SilentScheduler scheduler;
    TestFolder folder;
    MessageBoxes boxes;
    FakeWindow window;
    Settings().printerName = QStringLiteral("收银台");
    Settings().secondPrinterName = QStringLiteral("厨房");
    Settings().secondPrinterOn = true;
    Settings().showPrintDone = false;
    BuildFromSale(SampleSale(2), LookFrom(Settings()));
    QElapsedTimer took;
    took.start();
    PrintSaleReceipts(window);
    const qint64 ms = took.elapsed();
    // One budget for every exchange of the command, whatever it asks and on how many printers.
    EXPECT_LT(ms, print::kSpoolerCommandMilliseconds + 1500) << ms << " ms";
    // The lower limit shows that the command waited for an answer and didn't give up at once.
    EXPECT_GE(ms, print::kSpoolerCommandMilliseconds - 200) << "the spooler was given its time";
    EXPECT_EQ(boxes.Texts(), (QStringList{kPrinterUnavailable, kPrinterUnavailable}));
    EXPECT_EQ(Settings().printerName, QStringLiteral("收银台"));

    // A lookup of its own has a budget of its own.
    took.restart();
    EXPECT_EQ(print::DefaultPrinterName(), QString());
    EXPECT_LT(took.elapsed(), print::kSpoolerCommandMilliseconds + 1500);
    ResetReceipt();
}

TEST(PrintThroughCups, AReceiptBecomesAPdfWithItsChineseText)
{
    print::SetSpoolerForTests(nullptr);
    const QString pdfPrinter = FirstPdfPrinter();
    if (pdfPrinter.isEmpty())
        GTEST_SKIP() << "no PDF printer in CUPS (./test.sh sets one up)";

    TestFolder folder;
    MessageBoxes boxes;
    CountingCups spooler(print::TheSpooler());
    spooler.sent = QDir(folder.StartFolder()).filePath(QStringLiteral("sent.pdf"));
    print::SetSpoolerForTests(&spooler);
    Settings().printerName = pdfPrinter;
    Settings().showPrintDone = false;
    FakeWindow window;
    window.switches.received = true;
    SaleReceiptInput sale = SampleSale(0);
    sale.receiptNo = QStringLiteral("0000000");
    // The numbers are chosen to be found in the joined text. Without the unit price column, 2
    // pieces for 10 read as "苹果210" and 1 piece for 2.5 as "香蕉12.5".
    sale.lines = {{"苹果", "2", "5", "10", "10"}, {"香蕉", "1", "2.5", "2.5", "2.5"}};
    sale.quantityTotal = 3;
    sale.amountTotal = 12.5;
    sale.discountedTotal = 12.5;
    BuildFromSale(sale, LookFrom(Settings()));
    const bool printed = PrintReceipt(window);
    // Taken out before the ASSERT below can return, while the wrapper still exists.
    print::SetSpoolerForTests(nullptr);
    ASSERT_TRUE(printed) << boxes.Texts().join(' ').toStdString();
    ASSERT_EQ(spooler.ids.size(), 1);

    const QString pdf = WaitForPdf(spooler.ids.first());
    ASSERT_FALSE(pdf.isEmpty()) << "no *-job_" << spooler.ids.first() << ".pdf in " << PdfFolder().toStdString()
                                << " (is the printer set up with -o Label=2, as ./test.sh does?)";

    // Removes all white space, so column gaps and line breaks in the extracted text don't matter
    // to the searches.
    auto textOf = [](const QString& file) {
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, "-"});
        pdftotext.waitForFinished(30000);
        // Read as it is: a radical in place of 小 would not be 小.
        QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        return text.remove(QRegularExpression(QStringLiteral("\\s")));
    };
    // What came out of the PDF printer. Its PostScript stage splits our one font into two subsets of
    // the same name, which its Ghostscript stage takes for one font: every glyph is drawn, but the
    // text of some digits is lost. So the numbers are read from the document the spooler was given.
    const QString onPaper = textOf(pdf);
    for (const char* expected : {"我的小店", "单号:", "苹果", "香蕉", "合计数量", "总额", "收银员"})
        EXPECT_TRUE(onPaper.contains(QString::fromUtf8(expected)))
            << expected << " in " << pdf.toStdString() << ": " << onPaper.toStdString();
    const QString sent = textOf(spooler.sent);
    for (const char* expected : {"我的小店", "单号:0000000", "苹果210", "香蕉12.5", "合计数量:3", "总额:12.5"})
        EXPECT_TRUE(sent.contains(QString::fromUtf8(expected))) << expected << " in " << sent.toStdString();
    QFile::remove(pdf);
}

} // namespace
