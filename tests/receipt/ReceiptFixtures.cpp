#include "tests/receipt/ReceiptFixtures.h"

#include <QFileInfo>

namespace receipt_testing {

FakeWindow::FakeWindow()
{
    UseScale();
}

// With the default values the scale becomes 203 / 96, about 2.11 printer dots per screen dot. The
// screen value must not be zero.
void FakeWindow::UseScale(int printerDpi, int screenDpi)
{
    PrintScale& s = Scale();
    s.screenX = s.screenY = screenDpi;
    s.printerX = s.printerY = printerDpi;
    s.sx = s.sy = static_cast<double>(printerDpi) / screenDpi;
}

FakeSpooler::FakeSpooler()
{
    print::SetSpoolerForTests(this);
}

// Leaves no spooler installed, whatever was active before.
FakeSpooler::~FakeSpooler()
{
    print::SetSpoolerForTests(nullptr);
}

// Job ids count from 1, so 0 can stand for a refusal. A refused job leaves jobs and lastDocument
// as they were.
int FakeSpooler::Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error)
{
    if (refuse) {
        if (error)
            *error = QStringLiteral("not accepting jobs");
        return 0;
    }
    jobs.append(Job{printer, title, pdf.size()});
    lastDocument = pdf;
    return static_cast<int>(jobs.size());
}

int FakeSpooler::SubmitJob(const print::SpoolerJob& job, QString* error)
{
    const int id = Submit(job.printer, job.pdf, job.title, error);
    if (id > 0)
        lastMedia = job.media;
    return id;
}

// The reference points into the list, so the next Add may invalidate it.
print::PrinterDescription& FakeSpooler::Add(const QString& name, bool isDefault)
{
    print::PrinterDescription p;
    p.name = name;
    p.driver = QStringLiteral("Roll printer");
    p.port = QStringLiteral("usb://roll/") + name;
    p.isDefault = isDefault;
    p.dpiX = p.dpiY = 203;
    p.paperMm = QSizeF(80, 200);
    // As roll drivers do: pages cut to any length.
    p.customMinMm = QSizeF(25, 25);
    p.customMaxMm = QSizeF(80, 3000);
    printers.append(p);
    return printers.last();
}

QStringList FakeSpooler::JobPrinters() const
{
    QStringList names;
    for (const Job& j : jobs)
        names << j.printer;
    return names;
}

// Two lines give a quantity of 4, a total of 25 and 22.5 after the discount. The fixed change of
// 77.50 out of 100 fits that count.
SaleReceiptInput SampleSale(int lines)
{
    SaleReceiptInput sale;
    sale.receiptNo = QStringLiteral("0000012");
    sale.saleTime = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 4));
    sale.quantityTotal = lines * 2;
    sale.amountTotal = lines * 12.5;
    sale.discountedTotal = lines * 12.5 * 0.9;
    sale.received = QStringLiteral("100");
    sale.change = QStringLiteral("77.50");
    sale.cashier = QStringLiteral("admin");
    sale.remark = QStringLiteral("谢谢惠顾");
    sale.customer = QStringLiteral("张三");
    sale.phone = QStringLiteral("13800000000");
    sale.payment = QStringLiteral("现金");
    for (int i = 1; i <= lines; ++i)
        sale.lines.append(SaleReceiptLine{QStringLiteral("商品%1").arg(i), QStringLiteral("2"), QStringLiteral("6.25"),
                                          QStringLiteral("12.5"), QStringLiteral("11.25")});
    return sale;
}

} // namespace receipt_testing
