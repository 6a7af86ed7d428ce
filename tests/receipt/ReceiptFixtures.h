#pragma once

#include "platform/print/Printers.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptWindow.h"

#include <QWidget>

namespace receipt_testing {

// The sale window as the receipt sees it: a shop name, the switches and fixed scales.
class FakeWindow : public ReceiptWindow
{
public:
    FakeWindow();
    QWidget* Window() override { return &m_widget; }
    QString ShopName() override { return shopName; }
    ReceiptSwitches Switches() override { return switches; }
    // A 203 dpi roll printer under a 96 dpi screen.
    void UseScale(int printerDpi = 203, int screenDpi = 96);

    QString shopName = QStringLiteral("我的小店");
    ReceiptSwitches switches;

private:
    QWidget m_widget;
};

// A spooler with printers of our own that keeps every job it is given.
class FakeSpooler : public print::Spooler
{
public:
    struct Job
    {
        QString printer;
        QString title;
        qint64 bytes = 0;
    };

    FakeSpooler();
    ~FakeSpooler() override;

    QList<print::PrinterDescription> Printers() override { return printers; }
    int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) override;
    int SubmitJob(const print::SpoolerJob& job, QString* error) override;

    // Adds an 80 mm roll printer at 203 dpi.
    print::PrinterDescription& Add(const QString& name, bool isDefault = false);
    QStringList JobPrinters() const;

    QList<print::PrinterDescription> printers;
    QList<Job> jobs;
    // The document of the last job, as the spooler was given it.
    QByteArray lastDocument;
    QString lastMedia;
    bool refuse = false;
};

// A sale of the given number of lines, numbered 1..n in their names.
SaleReceiptInput SampleSale(int lines = 2);

} // namespace receipt_testing
