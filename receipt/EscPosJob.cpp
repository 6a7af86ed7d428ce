#include "receipt/EscPosJob.h"

#include "app/AppSettings.h"
#include "platform/gdi/PainterDC.h"
#include "platform/window/MessageBox.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace {

const QString kPrintAgain = QStringLiteral("本单已保存，可在销售记录中重新打印。");

escpos::Target TargetOf(const EscPosPrinter& printer)
{
    return escpos::Target{printer.connection, printer.address};
}

} // namespace

QString EscPosMessage(const EscPosPrinter& printer, const escpos::Exchange& exchange)
{
    const QString name = printer.name;
    switch (exchange.outcome) {
    case escpos::Outcome::Sent:
        return QString();
    case escpos::Outcome::PaperOut:
        return QStringLiteral("打印机“%1”缺纸，本单未打印。请装入新的纸卷。").arg(name) + kPrintAgain;
    case escpos::Outcome::CoverOpen:
        return QStringLiteral("打印机“%1”的机盖没有合上，本单未打印。请合上机盖。").arg(name) + kPrintAgain;
    case escpos::Outcome::Offline:
        return QStringLiteral("打印机“%1”处于离线状态，本单未打印。请检查打印机。").arg(name) + kPrintAgain;
    case escpos::Outcome::NoAnswer:
        return QStringLiteral("打印机“%1”没有应答，本单未打印。请检查打印机的电源和连接。").arg(name) + kPrintAgain;
    case escpos::Outcome::CannotConnect:
        if (exchange.denied) {
            return QStringLiteral(
                       "没有使用打印设备“%1”的权限，本单未打印。请把本机收银用的系统用户加入 lp 组，重新登录后再试。")
                       .arg(printer.address) +
                   kPrintAgain;
        }
        return QStringLiteral("无法连接打印机“%1”（%2），本单未打印。请检查打印机的电源、连接线或地址。")
                   .arg(name, printer.address) +
               kPrintAgain;
    case escpos::Outcome::Stalled:
        return QStringLiteral("打印机“%1”停止接收数据，本单可能没有打印完整。请检查打印机。").arg(name) + kPrintAgain;
    case escpos::Outcome::Refused:
        return QStringLiteral("打印队列“%1”拒绝了本单。请检查打印队列。").arg(printer.address) + kPrintAgain;
    case escpos::Outcome::Cancelled:
        return QStringLiteral("本单没有送往打印机“%1”。").arg(name) + kPrintAgain;
    }
    return QString();
}

namespace {

// The window as the drawing reads it, taken on the window's thread so that a worker can draw.
class FrozenWindow : public ReceiptWindow
{
public:
    explicit FrozenWindow(ReceiptWindow& window) : m_shop(window.ShopName()), m_switches(window.Switches())
    {
        Scale() = window.Scale();
    }
    QWidget* Window() override { return nullptr; }
    QString ShopName() override { return m_shop; }
    ReceiptSwitches Switches() override { return m_switches; }

private:
    QString m_shop;
    ReceiptSwitches m_switches;
};

// Records the scales of a page of the printer's resolution, as a drawing on it would.
void MeasureForPrinter(ReceiptWindow& window, const EscPosPrinter& printer)
{
    QImage probe(8, 8, QImage::Format_RGB32);
    const int dotsPerMetre = qRound(std::max(50, printer.dpi) / 0.0254);
    probe.setDotsPerMeterX(dotsPerMetre);
    probe.setDotsPerMeterY(dotsPerMetre);
    QPainter painter(&probe);
    CPainterDC dc(&painter, &probe);
    window.MeasureFor(dc);
}

const QString kPrinting = QStringLiteral("正在打印小票，请稍候……");

} // namespace

void WriteEscPosReceipt(ReceiptWindow& window, const EscPosPrinter& printer, const ReceiptLook& look, bool pulse,
                        const escpos::Put& put)
{
    QByteArray head = escpos::Initialize();
    // The drawer first: the cashier gives change while the receipt prints.
    if (pulse)
        head += escpos::DrawerPulse(printer.drawerPin);
    const escpos::RollPage page =
        escpos::DrawRoll(printer.dots, printer.dpi, [&](CDC& dc) { DrawReceipt(dc, window, look); });
    if (!put(head))
        return;
    // Each band goes while the next is made.
    for (int top = 0; top < page.rows; top += escpos::kBandRows) {
        if (!put(escpos::RasterBand(page.image, top, std::min(escpos::kBandRows, page.rows - top))))
            return;
    }
    put(escpos::FeedAndCut(printer.cut));
}

QByteArray EscPosReceiptBytes(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse)
{
    MeasureForPrinter(window, printer);
    QByteArray bytes;
    WriteEscPosReceipt(window, printer, LookFrom(Settings()), pulse, [&](const QByteArray& piece) {
        bytes += piece;
        return true;
    });
    return bytes;
}

escpos::Exchange WaitAnswering(ReceiptWindow* window, escpos::Job& job, const QString& doing)
{
    QEventLoop loop;
    {
        QObject context;
        job.WhenFinished([&] {
            QMetaObject::invokeMethod(
                &context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        if (!job.IsFinished()) {
            if (window)
                window->ShowPrintState(doing.isEmpty() ? kPrinting : doing);
            QApplication::setOverrideCursor(Qt::BusyCursor);
            // Keys typed meanwhile wait for the next sale; a second F5 cannot start a second print.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            QApplication::restoreOverrideCursor();
            if (window)
                window->ShowPrintState(QString());
        }
        job.WhenFinished({});
    }
    // The loop also ends when the program quits: the job is then given up, and its outcome, once
    // its deadlines have run, is what is told; an unfinished job has no outcome to report as sent.
    if (!job.IsFinished())
        job.Cancel();
    return job.Wait();
}

EscPosReceiptJob::EscPosReceiptJob(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse, bool held)
    : m_window(window), m_printer(printer), m_pulse(pulse)
{
    MeasureForPrinter(window, printer);
    // The worker reads the window only as frozen here and the look as taken here; the receipt
    // content it reads as it is, which is safe because the window does not change it before the
    // job is over or dropped (dropping waits for the drawing).
    auto frozen = std::make_shared<FrozenWindow>(window);
    m_job = std::make_unique<escpos::Job>(
        TargetOf(printer),
        [frozen, printer, look = LookFrom(Settings()), pulse](const escpos::Put& put) {
            WriteEscPosReceipt(*frozen, printer, look, pulse, put);
        },
        printer.connection != escpos::Connection::CupsQueue,
        pulse ? escpos::RealTimeDrawerPulse(printer.drawerPin) : QByteArray(), escpos::Deadlines{}, held);
}

EscPosReceiptJob::~EscPosReceiptJob() = default;

void EscPosReceiptJob::Release()
{
    m_job->Release();
}

bool EscPosReceiptJob::Finish(bool* pulseSent)
{
    m_job->Release();
    const escpos::Exchange done = WaitAnswering(&m_window, *m_job);
    if (pulseSent) {
        *pulseSent = m_pulse && (done.outcome == escpos::Outcome::Sent || done.outcome == escpos::Outcome::PaperOut ||
                                 done.outcome == escpos::Outcome::CoverOpen ||
                                 done.outcome == escpos::Outcome::Offline || done.outcome == escpos::Outcome::Stalled);
    }
    if (done.outcome != escpos::Outcome::Sent) {
        ShowMessageBox(m_window.Window(), EscPosMessage(m_printer, done), QString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (Settings().showPrintDone) {
        CPrintDoneDialog notice(m_window.Window());
        notice.DoModal();
    }
    return true;
}

std::unique_ptr<EscPosReceiptJob> StartSaleReceipt(ReceiptWindow& window, bool pulse)
{
    EscPosPrinter thermal;
    if (!FindEscPosPrinter(Settings().printerName, &thermal))
        return nullptr;
    return std::make_unique<EscPosReceiptJob>(window, thermal, pulse, true);
}

bool PrintEscPosReceipt(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse, bool* pulseSent)
{
    EscPosReceiptJob job(window, printer, pulse, false);
    return job.Finish(pulseSent);
}

bool PulseEscPosDrawer(QWidget* owner, const EscPosPrinter& printer)
{
    // In the command stream: a drawer alone needs no status, and a busy printer opens it in turn.
    escpos::Job job(
        TargetOf(printer), [pin = printer.drawerPin](const escpos::Put& put) { put(escpos::DrawerPulse(pin)); }, false);
    const escpos::Exchange done =
        WaitAnswering(dynamic_cast<ReceiptWindow*>(owner), job, QStringLiteral("正在打开钱箱……"));
    if (done.outcome == escpos::Outcome::Sent)
        return true;
    QString why;
    if (done.outcome == escpos::Outcome::Refused)
        why = QStringLiteral("打印队列“%1”拒绝了开钱箱的指令。").arg(printer.address);
    else if (done.outcome == escpos::Outcome::Offline)
        why = QStringLiteral("打印机“%1”处于离线状态。").arg(printer.name);
    else
        why = QStringLiteral("打印机“%1”没有应答，请检查打印机的电源和连接。").arg(printer.name);
    ShowMessageBox(owner, QStringLiteral("钱箱没有打开：") + why, QString(), MB_OK | MB_ICONWARNING);
    return false;
}

bool DrawerPrinter(EscPosPrinter* printer)
{
    const AppSettings& s = Settings();
    const EscPosSettings settings = LoadEscPosSettings();
    for (const QString& name : {s.printerName, s.secondPrinterOn ? s.secondPrinterName : QString()}) {
        if (const EscPosPrinter* p = settings.Find(name)) {
            if (printer)
                *printer = *p;
            return true;
        }
    }
    return false;
}
