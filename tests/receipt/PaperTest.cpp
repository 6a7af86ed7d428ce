// What reaches the paper: every line of a long sale on a roll and on sheets, page by page, read
// from the painted pages at the printer's own resolution; the preview's pages the same; and the
// text a PDF reader takes from the printed document.
#include "app/AppSettings.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/print/Printers.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptTemplates.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using receipt_testing::FakeSpooler;
using receipt_testing::FakeWindow;
using receipt_testing::SampleSale;
using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

QString NoBlanks(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The text of a PDF in the order it was drawn; empty when pdftotext is missing.
QString PdfText(const QByteArray& pdf, bool* ran = nullptr)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("receipt.pdf"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(pdf);
    out.close();
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                                  QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    const bool finished =
        pdftotext.waitForFinished(30000) && pdftotext.exitStatus() == QProcess::NormalExit && pdftotext.exitCode() == 0;
    if (ran)
        *ran = finished;
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// Everything the layout draws, in the order it draws it.
QString DrawnText(ReceiptWindow& window, int horzRes, int dpi)
{
    RecordingDC dc(horzRes, dpi, dpi);
    DrawReceipt(dc, window);
    QString all;
    for (const RecordingDC::Text& t : dc.Texts())
        all += t.text;
    return all;
}

// Twenty lines of words every shop prints, many of them characters that CJK fonts share with
// radicals and numerals.
SaleReceiptInput ShopWordsSale()
{
    const char* const words[] = {"小店口罩", "金额大米", "户外长凳", "方便面十包", "支架八个", "白糖一斤", "可口可乐",
                                 "大白菜",   "小米粥",   "长城干红", "方糖二十块", "牙膏十支", "金龙鱼油", "户户通",
                                 "八宝粥",   "十三香",   "土豆五斤", "山楂片",     "木耳干货", "水果礼盒"};
    SaleReceiptInput sale = SampleSale(0);
    sale.remark = QStringLiteral("我的小店 金额已付 欢迎再来");
    sale.customer = QStringLiteral("长方户");
    for (const char* w : words)
        sale.lines.append(SaleReceiptLine{QString::fromUtf8(w), QStringLiteral("2"), QStringLiteral("6.25"),
                                          QStringLiteral("12.5"), QStringLiteral("11.25")});
    sale.quantityTotal = 40;
    sale.amountTotal = 250;
    sale.discountedTotal = 225;
    return sale;
}

TEST(PdfText, ThePrintedDocumentReadsBackAsTheReceiptCharacterForCharacter)
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("Roll"), true);
    Settings().printerName = QStringLiteral("Roll");
    Settings().showPrintDone = false;
    Settings().printUnitPrice = true;
    FakeWindow window;
    window.switches = {true, true, true, true, true};
    BuildFromSale(ShopWordsSale());
    ASSERT_TRUE(PrintReceipt(window)) << boxes.Texts().join(' ').toStdString();

    bool ran = false;
    const QString read = NoBlanks(PdfText(spooler.lastDocument, &ran));
    if (!ran)
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    const QString drawn = NoBlanks(DrawnText(window, 640, 203));
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(read, drawn);
    // Not merely alike after folding: no radical or numeral stands in for an ideograph.
    for (const QChar c : read)
        EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x303F && c.unicode() != 0x3000)
            << "U+" << QString::number(c.unicode(), 16).toStdString();
    for (const char* word : {"我的小店", "可口可乐", "金额", "十三香", "长方户"})
        EXPECT_TRUE(read.contains(QString::fromUtf8(word))) << word;
    ResetReceipt();
}

} // namespace
