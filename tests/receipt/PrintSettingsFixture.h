#pragma once

#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/window/OpenFileDialog.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <gtest/gtest.h>
#include <memory>

namespace receipt_testing {

// What the sale window takes from the shop information, as it hands it over to the settings pages.
class HandOverTarget : public ShopInfoTarget
{
public:
    void SetShopName(const QString& name) override { Settings().handoverShopName = name; }
    void SetDefaultRemark(const QString& remark) override { Settings().handoverRemark = remark; }
    void SetDiscountOn(bool) override {}
    void SetCustomerOn(bool) override {}
    void SetReceivedOn(bool) override {}
    void PushFields() override {}
};

// Names the file the user picks in the next open-file dialogs and keeps what each asked for.
class FileChoices
{
public:
    FileChoices()
    {
        SetOpenFileDialogResponder([this](const OpenFileDialogCall& call) {
            calls << call;
            return chosen;
        });
    }
    ~FileChoices() { SetOpenFileDialogResponder({}); }
    QString chosen;
    QList<OpenFileDialogCall> calls;
};

// A fresh program folder started as the program starts: the settings row made, the shop
// information read and handed over as the sale window hands it to the settings pages. Receipts go
// to two 203 dpi roll printers, Roll-B the default; the window's screen is 96 dpi.
class PrintSettingsTest : public ::testing::Test
{
protected:
    PrintSettingsTest()
    {
        spooler.Add(QStringLiteral("Roll-A"));
        spooler.Add(QStringLiteral("Roll-B"), true);
        Start();
        boxes.Clear();
    }
    ~PrintSettingsTest() override { ResetReceipt(); }

    // Start-up and the sale window's loads, from what is stored.
    void Start()
    {
        ResetSettings();
        AppSettings& s = Settings();
        s.startFolder = folder.StartFolder();
        int width = 0;
        int height = 0;
        if (ReadBitmapSize(QDir(s.startFolder).filePath(QStringLiteral("logo.bmp")), width, height)) {
            s.logoWidth = width;
            s.logoHeight = height;
        }
        LoadSettings();
        CDatabase database;
        ASSERT_TRUE(data::OpenSettings(database));
        HandOverTarget target;
        LoadShopInfo(target, database);
        s.showPrintDone = false;
    }

    QString Info(const char* column) const
    {
        return testing_support::TestFolder::Query(
                   folder.SettingsFile(), QStringLiteral("select %1 from INFO where id='1'").arg(QLatin1String(column)))
            .value(0);
    }
    QString LoginRow(const char* column) const
    {
        return testing_support::TestFolder::Query(
                   folder.SettingsFile(),
                   QStringLiteral("select %1 from USER_SET where id=1").arg(QLatin1String(column)))
            .value(0);
    }
    QString SettingsRow(const char* column) const
    {
        return testing_support::TestFolder::Query(
                   folder.SettingsFile(),
                   QStringLiteral("select %1 from USER_SET where directLogin=6").arg(QLatin1String(column)))
            .value(0);
    }

    // The next receipt as the sale window would print it now, drawn on the recording device of an
    // 80 mm roll at 203 dpi (576 dots).
    const RecordingDC& Print()
    {
        SaleReceiptInput sale = SampleSale(2);
        sale.receiptNo = Settings().handoverReceiptNo.isEmpty() ? sale.receiptNo : Settings().handoverReceiptNo;
        sale.remark = Settings().handoverRemark;
        window.shopName = Settings().handoverShopName;
        BuildFromSale(sale, LookFrom(Settings()));
        m_dc = std::make_unique<RecordingDC>(576, 203, 203);
        DrawReceipt(*m_dc, window, LookFrom(Settings()));
        return *m_dc;
    }
    int Ty(double v) { return static_cast<int>(v * window.Scale().sy); }
    int Tx(double v) { return static_cast<int>(v * window.Scale().sx); }

    testing_support::TestFolder folder;
    testing_support::MessageBoxes boxes;
    FakeSpooler spooler;
    FakeWindow window;

private:
    std::unique_ptr<RecordingDC> m_dc;
};

// Text from an input method, as Chinese arrives on Linux.
inline void Commit(QWidget* target, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

} // namespace receipt_testing
