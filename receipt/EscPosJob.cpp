#include "receipt/EscPosJob.h"

#include "app/AppSettings.h"
#include "platform/window/MessageBox.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"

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
    }
    return QString();
}

QByteArray EscPosReceiptBytes(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse)
{
    const ReceiptLook look = LookFrom(Settings());
    const escpos::Raster raster = escpos::RenderRoll(printer.dots, printer.dpi, [&](CDC& dc) {
        window.MeasureFor(dc);
        DrawReceipt(dc, window, look);
    });
    QByteArray bytes = escpos::Initialize();
    // The drawer first: the cashier gives change while the receipt prints.
    if (pulse)
        bytes += escpos::DrawerPulse(printer.drawerPin);
    bytes += escpos::RasterBands(raster);
    bytes += escpos::FeedAndCut(printer.cut);
    return bytes;
}

bool PrintEscPosReceipt(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse, bool* pulseSent)
{
    if (pulseSent)
        *pulseSent = false;
    const escpos::Exchange done = escpos::Send(
        TargetOf(printer), [&] { return EscPosReceiptBytes(window, printer, pulse); },
        printer.connection != escpos::Connection::CupsQueue,
        pulse ? escpos::RealTimeDrawerPulse(printer.drawerPin) : QByteArray());
    if (pulseSent) {
        *pulseSent = pulse && (done.outcome == escpos::Outcome::Sent || done.outcome == escpos::Outcome::PaperOut ||
                               done.outcome == escpos::Outcome::CoverOpen || done.outcome == escpos::Outcome::Offline ||
                               done.outcome == escpos::Outcome::Stalled);
    }
    if (done.outcome != escpos::Outcome::Sent) {
        ShowMessageBox(window.Window(), EscPosMessage(printer, done), QString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (Settings().showPrintDone) {
        CPrintDoneDialog notice(window.Window());
        notice.DoModal();
    }
    return true;
}

bool PulseEscPosDrawer(QWidget* owner, const EscPosPrinter& printer)
{
    // In the command stream: a drawer alone needs no status, and a busy printer opens it in turn.
    const escpos::Exchange done = escpos::Send(TargetOf(printer), escpos::DrawerPulse(printer.drawerPin), false);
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
