#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/text/Text.h"
#include "receipt/MainFrame.h"
#include "sale/SaleDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using receipt_testing::FakeSpooler;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// A sale window with two printers behind it that keep their jobs.
struct CompletedSale : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    std::unique_ptr<CSaleDialog> dlg;

    CompletedSale()
    {
        spooler.Add(QStringLiteral("收银台"), true);
        spooler.Add(QStringLiteral("厨房"));
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().showPrintDone = false;
    }

    void Open()
    {
        dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        QApplication::setActiveWindow(dlg.get());
        Settings().showPrintDone = false;
    }
    void Add(const QString& name, const QString& quantity, const QString& price)
    {
        dlg->m_productName = name;
        dlg->m_quantity = quantity;
        dlg->m_price = price;
        dlg->UpdateData(false);
        dlg->m_amount = text::FormatG(quantity.toDouble() * price.toDouble());
        dlg->UpdateData(false);
        dlg->Dispatch(IDOK);
    }
    QStringList Records() const
    {
        return TestFolder::Query(folder.RecordsFile(),
                                 QStringLiteral("select NO, money, saler, number, standby1, standby2, standby3, "
                                                "standby4 from POS_RECORD order by recordId"));
    }
    QStringList Details() const
    {
        return TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO, name, num, price, money, standby1 "
                                                                      "from POS_RECORD_DETAIL order by rowid"));
    }
};

} // namespace

TEST_F(CompletedSale, PrintingStoresNumbersAndClears)
{
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("insert into AUTO_NUM (id, num) values (7, '1')"));
    Settings().saveOnPrint = true;
    Open();
    Settings().saveOnPrint = true;
    ASSERT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000007"));
    Add(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
    Add(QStringLiteral("O'Neil 茶"), QStringLiteral("1"), QStringLiteral("12345.67"));
    // The customer box shows a name, but its switch is off: the sale is stored without it.
    dlg->SetDlgItemText(CSaleDialog::IDC_CUSTOMER, QStringLiteral("张三"));
    dlg->SetDlgItemText(CSaleDialog::IDC_REMARK, QStringLiteral("今天特价"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);

    EXPECT_EQ(spooler.JobPrinters(), QStringList{QStringLiteral("收银台")});
    EXPECT_EQ(Records(), QStringList{QStringLiteral("0000007|12352.7|admin|3.0|今天特价|||")});
    EXPECT_EQ(Details(), (QStringList{QStringLiteral("0000007|可乐|2.0|3.5|7.0|7.0"),
                                      QStringLiteral("0000007|O'Neil 茶|1.0|12345.7|12345.7|12345.7")}));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000008"));
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_REMARK), QStringLiteral("谢谢惠顾，欢迎再次光临！"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_QUANTITY), QStringLiteral("1"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIVED), QStringLiteral("0"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_CUSTOMER), QStringLiteral("张三")); // survives the sale
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

TEST_F(CompletedSale, WithoutSavingOnPrintNothingIsStored)
{
    Open();
    Settings().saveOnPrint = false;
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    dlg->Dispatch(CSaleDialog::IDC_PRINT);
    EXPECT_EQ(spooler.jobs.size(), 1);
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
}

TEST_F(CompletedSale, ExtraCopiesAndTheSecondPrinter)
{
    Open();
    AppSettings& s = Settings();
    s.askPrintAgain = true;
    s.secondPrinterOn = true;
    s.secondPrinterName = QStringLiteral("厨房");
    s.printerName = QStringLiteral("收银台");
    // Payment switch on: its method becomes the next start's first choice.
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_PAYMENT_ON)->click();
    dlg->Item<QComboBox>(CSaleDialog::IDC_PAYMENT)->setCurrentIndex(0);
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    for (int i = 0; i < 2; ++i)
        boxes.Answer(IDYES);
    dlg->Dispatch(CSaleDialog::IDC_PRINT);
    EXPECT_EQ(spooler.JobPrinters(), (QStringList{"收银台", "收银台", "厨房", "厨房"}));
    EXPECT_EQ(s.printerName, QStringLiteral("收银台"));
    EXPECT_EQ(boxes.Texts(), (QStringList{"是否再打印一份?", "是否再打印一份?"}));
    EXPECT_EQ(boxes.Calls().value(0).caption, QStringLiteral("printer"));
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set5 from USER_SET where id=1")),
              QStringList{QStringLiteral("现金")});
}

TEST_F(CompletedSale, SaveOnlyKeepsTheRemarkAndPrintsNothing)
{
    Open();
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("当前无记录可保存！请先按“添加（Enter）”按钮添加商品记录！")});
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    dlg->SetDlgItemText(CSaleDialog::IDC_REMARK, QStringLiteral("送货上门"));
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_TRUE(spooler.jobs.isEmpty());
    EXPECT_EQ(Records().size(), 1);
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_REMARK), QStringLiteral("送货上门"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
}

TEST_F(CompletedSale, ASaleIsStoredWholeOrNotAtAll)
{
    Open();
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    // The lines table goes missing under the window: the line insert is rejected after the sale row.
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("drop table POS_RECORD_DETAIL"));
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Calls()[0].text.contains(QStringLiteral("POS_RECORD_DETAIL")));
    EXPECT_TRUE(Records().isEmpty());
    // The window keeps the sale and its number for another try.
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));
}

TEST_F(CompletedSale, AFailedPrintStillNumbersAndClears)
{
    spooler.printers.clear(); // no printer at all
    Open();
    Settings().saveOnPrint = true;
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    dlg->Dispatch(CSaleDialog::IDC_PRINT);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("获取打印机失败，请确认打印机硬件及驱动程序是否已安装好！")});
    EXPECT_EQ(Records().size(), 1);
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
}

TEST_F(CompletedSale, ASaleIsNeverStoredWithoutItsNumber)
{
    for (const int command : {int(CSaleDialog::IDC_PRINT), int(CSaleDialog::IDC_SAVE_ONLY)}) {
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("delete from POS_RECORD; delete from POS_RECORD_DETAIL;"
                                                              "delete from AUTO_NUM; delete from sqlite_sequence"));
        spooler.jobs.clear();
        boxes.Clear();
        Open();
        Settings().saveOnPrint = true;
        Add(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
        // Taking the number fails after the sale row and its lines went in.
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("create trigger refuse before insert on AUTO_NUM "
                                                              "begin select raise(abort, 'counter refused'); end"));
        dlg->Dispatch(command);
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("counter refused")}) << command;
        EXPECT_TRUE(Records().isEmpty()) << "a sale stored without its number shares it with the next sale";
        EXPECT_TRUE(Details().isEmpty());
        EXPECT_TRUE(spooler.jobs.isEmpty()) << "nothing goes to paper that was not stored";
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));

        // Once the counter works again, the same sale goes through under its number, once.
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("drop trigger refuse"));
        boxes.Clear();
        dlg->Dispatch(command);
        EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
        EXPECT_EQ(Records().size(), 1);
        EXPECT_TRUE(Records().value(0).startsWith(QStringLiteral("0000000|")));
        EXPECT_EQ(Details().size(), 1);
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    }
}

TEST_F(CompletedSale, TotalsBeyondTheNumberRangeAreRefusedBeforeAnything)
{
    Open();
    Settings().saveOnPrint = true;
    Add(QStringLiteral("金条"), QStringLiteral("1"), QStringLiteral("1e308"));
    Add(QStringLiteral("金砖"), QStringLiteral("1"), QStringLiteral("1e308"));
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 2);
    for (const int command : {int(CSaleDialog::IDC_PRINT), int(CSaleDialog::IDC_SAVE_ONLY)}) {
        boxes.Clear();
        dlg->Dispatch(command);
        EXPECT_EQ(boxes.Texts(), QStringList{kSaleOutOfRange}) << command;
        EXPECT_TRUE(spooler.jobs.isEmpty());
        EXPECT_TRUE(Records().isEmpty());
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 2);
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));
    }
    // Large but finite totals are stored as numbers.
    dlg->Lines()->DeleteItem(1);
    dlg->RecomputeTotals();
    boxes.Clear();
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(
        TestFolder::Query(folder.RecordsFile(), QStringLiteral("select typeof(money), money = 1e308 from POS_RECORD")),
        QStringList{QStringLiteral("real|1")});
}

// Counts what is asked of the spooler.
struct CountingSpooler : FakeSpooler
{
    int lists = 0;
    QList<print::PrinterDescription> Printers() override
    {
        ++lists;
        return FakeSpooler::Printers();
    }
};

TEST(SaleWindowInit, StartingAsksNothingOfTheSpoolerAndTheFirstPrintFindsTheDefault)
{
    TestFolder folder;
    MessageBoxes boxes;
    CountingSpooler spooler;
    spooler.Add(QStringLiteral("收银台"));
    spooler.Add(QStringLiteral("厨房"), true);
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set ifSave='1', remark2='0'"));
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    CSaleDialog dlg;
    dlg.Create();
    EXPECT_EQ(spooler.lists, 0) << "a spooler that does not answer would hold up the start";
    dlg.m_productName = QStringLiteral("可乐");
    dlg.m_price = QStringLiteral("3");
    dlg.m_amount = QStringLiteral("3");
    dlg.UpdateData(false);
    dlg.Dispatch(IDOK);
    dlg.Dispatch(CSaleDialog::IDC_PRINT);
    EXPECT_EQ(spooler.JobPrinters(), QStringList{QStringLiteral("厨房")});
    EXPECT_EQ(Settings().printerName, QStringLiteral("厨房"));
    EXPECT_EQ(spooler.lists, 1) << "one answer serves the whole print";
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

TEST(SaleWindowInit, ASilentSchedulerNeitherHoldsUpTheStartNorLosesTheSale)
{
    print::SetSpoolerForTests(nullptr);
    testing_support::SilentScheduler scheduler;
    TestFolder folder;
    MessageBoxes boxes;
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set ifSave='1', remark2='0'"));
    QElapsedTimer took;
    took.start();
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    CSaleDialog dlg;
    dlg.Create();
    EXPECT_LT(took.elapsed(), 1000);
    dlg.m_productName = QStringLiteral("可乐");
    dlg.m_price = QStringLiteral("3");
    dlg.m_amount = QStringLiteral("3");
    dlg.UpdateData(false);
    dlg.Dispatch(IDOK);
    took.restart();
    QTest::keyClick(dlg.GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("获取打印机失败，请确认打印机硬件及驱动程序是否已安装好！")});
    EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO from POS_RECORD")),
              QStringList{QStringLiteral("0000000")});
    EXPECT_EQ(dlg.GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
}

TEST(SaleWindowInit, AWindowThatCouldNotUseItsRecordsNeitherPrintsNorStores)
{
    const struct
    {
        const char* what;
        bool emptyFile; // else the counter table is gone
    } cases[] = {{"an empty records file", true}, {"a records file without its counter", false}};
    for (const auto& c : cases) {
        TestFolder folder;
        MessageBoxes boxes;
        FakeSpooler spooler;
        spooler.Add(QStringLiteral("收银台"), true);
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        if (c.emptyFile)
            QFile(folder.RecordsFile()).open(QIODevice::WriteOnly | QIODevice::Truncate);
        else
            TestFolder::Exec(folder.RecordsFile(), QStringLiteral("drop table AUTO_NUM"));
        CSaleDialog dlg;
        dlg.Create();
        ASSERT_EQ(boxes.Calls().size(), 1) << c.what;
        if (c.emptyFile)
            EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
        Settings().showPrintDone = false;
        if (!c.emptyFile) {
            dlg.m_productName = QStringLiteral("可乐");
            dlg.m_quantity = QStringLiteral("1");
            dlg.m_price = QStringLiteral("3");
            dlg.m_amount = QStringLiteral("3");
            dlg.UpdateData(false);
            dlg.Dispatch(IDOK);
            ASSERT_EQ(dlg.Lines()->GetItemCount(), 1) << c.what;
        }
        for (const int command : {int(CSaleDialog::IDC_PRINT), int(CSaleDialog::IDC_SAVE_ONLY)}) {
            boxes.Clear();
            dlg.Dispatch(command);
            if (!c.emptyFile) {
                EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")}) << c.what << command;
                EXPECT_EQ(dlg.Lines()->GetItemCount(), 1) << "the sale stays on screen";
            }
            EXPECT_TRUE(spooler.jobs.isEmpty()) << c.what << command;
        }
        if (!c.emptyFile)
            EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")),
                      QStringList{QStringLiteral("0")});
    }
}

TEST_F(CompletedSale, PreviewShowsTheSaleOnScreenInPlaceOfTheWindow)
{
    Open();
    Add(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
    dlg->SetDlgItemText(CSaleDialog::IDC_REMARK, QStringLiteral("预览备注"));
    bool opened = false;
    {
        ModalDriver driver([&](CDialog& frame) {
            opened = dynamic_cast<CMainFrame*>(&frame) != nullptr;
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(frame.windowTitle(), dlg->windowTitle() + QStringLiteral(" (预览)"));
            frame.close();
            return static_cast<int>(IDCANCEL);
        });
        dlg->Dispatch(CSaleDialog::IDC_PREVIEW);
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Receipt().ItemCount(), 1);
    EXPECT_EQ(Receipt().values[ValueRemark], QStringLiteral("预览备注"));
    // Nothing printed, stored or numbered; the sale is still on screen.
    EXPECT_TRUE(spooler.jobs.isEmpty());
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}
