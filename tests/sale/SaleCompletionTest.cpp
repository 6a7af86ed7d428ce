/*
 * Runs whole sales through a real sale window and checks what reaches the screen, the records
 * file, the printer queue and the receipt. Lines are put into the fields and added with Enter;
 * printing or saving then stores the sale row, its lines and its number together, sends the jobs
 * and clears the window. Settings() and Receipt() are shared by the window and the tests, so
 * settings are loaded before the window is created and adjusted again afterwards. Message boxes,
 * spooler and files are replaced by test objects that must outlive the window. The later tests
 * cover a start with a silent spooler or a damaged records file, the preview, and a table of
 * amounts compared to the last fen.
 */
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "receipt/MainFrame.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "sale/SaleDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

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
    // The last member, so the window is destroyed before the files, message boxes and printers it
    // uses.
    std::unique_ptr<CSaleDialog> dlg;

    CompletedSale()
    {
        // The second argument marks the default printer. It receives the job when no printer has
        // been chosen in the settings.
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
        // Repeated after Create(), so that the message after printing stays off whatever the
        // creation did to the settings. The tests set saveOnPrint again after Open() in the same
        // way.
        Settings().showPrintDone = false;
    }
    // The short way to add a line: it fills the window's variables and runs the add command,
    // without key events. Use Type() where the handling of the keys themselves is under test.
    void Add(const QString& name, const QString& quantity, const QString& price)
    {
        dlg->m_productName = name;
        dlg->m_quantity = quantity;
        dlg->m_price = price;
        dlg->UpdateData(false);
        // Set after the first UpdateData(false) has put quantity and price into their fields, and
        // then sent by a second one. The amount given here is thus the last to reach the screen
        // before the line is added.
        dlg->m_amount = text::FormatG(quantity.toDouble() * price.toDouble());
        dlg->UpdateData(false);
        dlg->Dispatch(IDOK);
    }
    // Types into a field as the cashier does: focus first, then the keys.
    void Type(int id, const QString& keys)
    {
        QWidget* w = dlg->GetDlgItem(id);
        QWidget* target = qobject_cast<QComboBox*>(w) ? qobject_cast<QComboBox*>(w)->lineEdit() : w;
        target->setFocus();
        // With everything selected the Backspace below empties the field, so the new keys do not
        // join the old text.
        if (auto* e = qobject_cast<QLineEdit*>(target))
            e->selectAll();
        QTest::keyClick(target, Qt::Key_Backspace);
        testing_support::TypeKeys(target, keys);
    }
    // Pastes over a field's text, as from another program: no key filter sees it.
    void Paste(int id, const QString& text)
    {
        // Takes a plain line edit, unlike Type(), which also finds the edit field inside a combo
        // box.
        auto* e = dlg->Item<QLineEdit>(id);
        e->setFocus();
        QApplication::clipboard()->setText(text);
        e->selectAll();
        e->paste();
    }
    QStringList Records() const
    {
        // One string per sale with the columns joined by '|'. The remark is in standby1, and an
        // empty column leaves two bars side by side, so a sale with nothing but a remark ends in
        // "|||".
        return TestFolder::Query(folder.RecordsFile(),
                                 QStringLiteral("select NO, money, saler, number, standby1, standby2, standby3, "
                                                "standby4 from POS_RECORD order by recordId"));
    }
    QStringList Details() const
    {
        // Insertion order, so the rows follow the lines on screen. The last two columns are the
        // amount before and after the discount and are equal when there is none.
        return TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO, name, num, price, money, standby1 "
                                                                      "from POS_RECORD_DETAIL order by rowid"));
    }
};

} // namespace

TEST_F(CompletedSale, PrintingStoresNumbersAndClears)
{
    // Seeds the counter before the window opens, so the sale gets number 7 padded to seven digits
    // and the next one 8. A start at 0 would not show that the stored counter is read.
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("insert into AUTO_NUM (id, num) values (7, '1')"));
    Settings().saveOnPrint = true;
    Open();
    Settings().saveOnPrint = true;
    ASSERT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000007"));
    Add(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
    // The apostrophe would end a quoted SQL text early if the name were pasted into the statement
    // as it is.
    Add(QStringLiteral("O'Neil 茶"), QStringLiteral("1"), QStringLiteral("12345.67"));
    // The customer box shows a name, but its switch is off: the sale is stored without it.
    dlg->SetDlgItemText(CSaleDialog::IDC_CUSTOMER, QStringLiteral("张三"));
    dlg->SetDlgItemText(CSaleDialog::IDC_REMARK, QStringLiteral("今天特价"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);

    EXPECT_EQ(spooler.JobPrinters(), QStringList{QStringLiteral("收银台")});
    // 2 × 3.5 + 12345.67 is 12352.67, and the quantities 2 and 1 make 3.0. The customer's column
    // is empty although the box shows a name.
    EXPECT_EQ(Records(), QStringList{QStringLiteral("0000007|12352.67|admin|3.0|今天特价|||")});
    EXPECT_EQ(Details(), (QStringList{QStringLiteral("0000007|可乐|2.0|3.5|7.0|7.0"),
                                      QStringLiteral("0000007|O'Neil 茶|1.0|12345.67|12345.67|12345.67")}));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000008"));
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
    // Printing puts the standard remark back; saving without printing leaves the remark as it was
    // typed.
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
    // The number moves on even though nothing was stored, so two printed receipts do not share
    // one.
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
    // The choice is made before printing because the print writes the method to the user's
    // settings, where it is read back at the end.
    dlg->Item<QComboBox>(CSaleDialog::IDC_PAYMENT)->setCurrentIndex(0);
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    // The answers are queued first: the questions come up inside Dispatch(), which does not return
    // until they are answered.
    for (int i = 0; i < 2; ++i)
        boxes.Answer(IDYES);
    dlg->Dispatch(CSaleDialog::IDC_PRINT);
    // Each yes adds one copy, so two printers with one job each end up with two each, the first
    // printer's jobs before the second's.
    EXPECT_EQ(spooler.JobPrinters(), (QStringList{"收银台", "收银台", "厨房", "厨房"}));
    // Printing on the second printer must leave the chosen printer as it was, or the next sale
    // would go to the kitchen first.
    EXPECT_EQ(s.printerName, QStringLiteral("收银台"));
    EXPECT_EQ(boxes.Texts(), (QStringList{"是否再打印一份?", "是否再打印一份?"}));
    EXPECT_EQ(boxes.Calls().value(0).caption, QStringLiteral("printer"));
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set5 from USER_SET where id=1")),
              QStringList{QStringLiteral("现金")});
}

TEST_F(CompletedSale, SaveOnlyKeepsTheRemarkAndPrintsNothing)
{
    Open();
    // With no line in the list the command stops at a message. The checks after the real save
    // would count a sale stored here.
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("当前无记录可保存！请先按“添加（Enter）”按钮添加商品记录！")});
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    dlg->SetDlgItemText(CSaleDialog::IDC_REMARK, QStringLiteral("送货上门"));
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_TRUE(spooler.jobs.isEmpty());
    EXPECT_EQ(Records().size(), 1);
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_REMARK), QStringLiteral("送货上门"));
    // Saving uses up the number just as printing does, so the next sale starts from 1.
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
}

TEST_F(CompletedSale, NothingToChangeOrDeleteAfterASale)
{
    Open();
    for (int command : {int(CSaleDialog::IDC_PRINT), int(CSaleDialog::IDC_SAVE_ONLY)}) {
        Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
        // A click on the line brings it into the fields for a change.
        CSortListCtrl* list = dlg->Lines();
        // A list view takes its mouse events on the viewport, and visualItemRect() gives the
        // cell's place in that same widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0, 1)).center());
        // Asserted first, because buttons that were never enabled would pass the checks after the
        // sale without proving anything.
        ASSERT_TRUE(dlg->GetDlgItem(CSaleDialog::IDC_MODIFY)->isEnabled());
        ASSERT_TRUE(dlg->GetDlgItem(CSaleDialog::IDC_DELETE)->isEnabled());
        dlg->Dispatch(command);
        EXPECT_EQ(list->GetItemCount(), 0) << command;
        // The list is empty by now. A button left enabled would offer to change or delete a line
        // that is no longer there.
        EXPECT_FALSE(dlg->GetDlgItem(CSaleDialog::IDC_MODIFY)->isEnabled()) << command;
        EXPECT_FALSE(dlg->GetDlgItem(CSaleDialog::IDC_DELETE)->isEnabled()) << command;
    }
}

TEST_F(CompletedSale, ASaleIsStoredWholeOrNotAtAll)
{
    Open();
    Add(QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    // The lines table goes missing under the window: the line insert is rejected after the sale row.
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("drop table POS_RECORD_DETAIL"));
    // The sale row goes in first and the insert of its line then fails, so the sale row has to be
    // rolled back with it.
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    ASSERT_EQ(boxes.Calls().size(), 1);
    // The message passes on the database's own text, which names the missing table.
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
    // The sale is stored before the printer is looked for, so a missing printer does not lose it.
    EXPECT_EQ(Records().size(), 1);
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
}

TEST_F(CompletedSale, ASaleIsNeverStoredWithoutItsNumber)
{
    for (const int command : {int(CSaleDialog::IDC_PRINT), int(CSaleDialog::IDC_SAVE_ONLY)}) {
        // sqlite_sequence keeps the highest number an autoincrement table has given out. Without
        // clearing it the second pass would go on from the first and not show 0000000.
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("delete from POS_RECORD; delete from POS_RECORD_DETAIL;"
                                                              "delete from AUTO_NUM; delete from sqlite_sequence"));
        spooler.jobs.clear();
        boxes.Clear();
        // The second pass opens a new window on the emptied tables, so it reads its number from
        // the start again.
        Open();
        Settings().saveOnPrint = true;
        Add(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
        // Taking the number fails after the sale row and its lines went in.
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("create trigger refuse before insert on AUTO_NUM "
                                                              "begin select raise(abort, 'counter refused'); end"));
        dlg->Dispatch(command);
        ASSERT_EQ(boxes.Texts().size(), 1) << command;
        // The first line of the message is skipped and the rest compared: it must be the very text
        // the trigger raised.
        EXPECT_EQ(boxes.Texts()[0].section(QLatin1Char('\n'), 1), QStringLiteral("counter refused")) << command;
        EXPECT_TRUE(Records().isEmpty()) << "a sale stored without its number shares it with the next sale";
        EXPECT_TRUE(Details().isEmpty());
        EXPECT_TRUE(spooler.jobs.isEmpty()) << "nothing goes to paper that was not stored";
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
        // The number on screen stays too, so the second try below stores the sale under 0000000.
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));

        // Once the counter works again, the same sale goes through under its number, once.
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("drop trigger refuse"));
        boxes.Clear();
        // Nothing is entered again: the line left on screen is what gets stored. One row in each
        // table shows that the failed try left nothing behind.
        dlg->Dispatch(command);
        EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
        EXPECT_EQ(Records().size(), 1);
        EXPECT_TRUE(Records().value(0).startsWith(QStringLiteral("0000000|")));
        EXPECT_EQ(Details().size(), 1);
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    }
}

// The smallest width the window's layout allows.
int MinimumWidth(QWidget& w)
{
    // Applies pending layout changes, so that a text set a moment ago is counted in the width.
    if (w.layout())
        w.layout()->activate();
    return w.minimumSize().expandedTo(w.minimumSizeHint()).width();
}

TEST_F(CompletedSale, NumbersASaleCannotTakeAreRefusedWhereTheyAreTyped)
{
    // The discount is on: a price of 1 and 308 zeros overflowed before the factor and was charged 0.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set3='1' where id='1'"));
    Settings().saveOnPrint = true;
    Open();
    Settings().saveOnPrint = true;
    // The width with an empty sale. It is compared again after every oversized number, since a
    // label that grew with its text would push the window's edge.
    const int width = MinimumWidth(*dlg);
    // A 1 with 308 zeros is 1e308, still a finite double, but multiplied by 10 it overflows to
    // infinity.
    const QString digits309 = QStringLiteral("1") + QString(308, QLatin1Char('0'));
    // Numbers with an exponent are pasted, so that no key filter decides the case. The plain
    // digits go in key by key.
    enum How
    {
        Typed,
        Pasted
    };
    const struct
    {
        const char* name;
        How how;
        const char* quantity;
        QString price;
        // In the last case neither factor is at fault alone: 100000 × 100000.01 is 10000001000,
        // above ten billion, so the focus goes to the amount.
        int fault; // the field that gets the focus
    } cases[] = {
        {"price of 309 digits", Typed, "1", digits309, CSaleDialog::IDC_PRICE},
        {"price 1e308", Pasted, "1", QStringLiteral("1e308"), CSaleDialog::IDC_PRICE},
        {"price 1e999", Pasted, "1", QStringLiteral("1e999"), CSaleDialog::IDC_PRICE},
        {"just beyond ten billion", Typed, "1", QStringLiteral("10000000000.01"), CSaleDialog::IDC_PRICE},
        {"quantity 1e308 at 10", Pasted, "1e308", QStringLiteral("10"), CSaleDialog::IDC_QUANTITY},
        {"quantity 1e999 at 10", Pasted, "1e999", QStringLiteral("10"), CSaleDialog::IDC_QUANTITY},
        {"a product beyond ten billion", Typed, "100000", QStringLiteral("100000.01"), CSaleDialog::IDC_AMOUNT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("金条"));
        // A valid price is typed first, so the quantity is judged with a sound number beside it.
        // The price of the case itself follows further down.
        Type(CSaleDialog::IDC_PRICE, QStringLiteral("10"));
        // Pasting applies to the field under test: the quantity when it is not "1", else the
        // price. QByteArray compares the characters; comparing the two char pointers would compare
        // addresses.
        if (c.how == Pasted && QByteArray(c.quantity) != "1")
            Paste(CSaleDialog::IDC_QUANTITY, QString::fromLatin1(c.quantity));
        else
            Type(CSaleDialog::IDC_QUANTITY, QString::fromLatin1(c.quantity));
        if (c.how == Pasted && QByteArray(c.quantity) == "1")
            Paste(CSaleDialog::IDC_PRICE, c.price);
        else
            Type(CSaleDialog::IDC_PRICE, c.price);
        // Makes sure the whole text arrived. A field that cut the digits short would turn the case
        // into an ordinary price.
        ASSERT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_PRICE), c.price);
        // Computed, it says what it is: never a 0 that would be charged.
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_AMOUNT), QStringLiteral("超出范围"));
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("超出范围"));
        QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
        EXPECT_EQ(boxes.Texts(), QStringList{text::NumberRefusedText()});
        // The focus must land on the field that has to be corrected, so the cashier can type over
        // it at once.
        EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(c.fault));
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:0  总额:0  折后:0"));
        EXPECT_LE(MinimumWidth(*dlg), width) << "a number moved the window's edge";
    }

    // A remembered price that was no number (imported as "1e999") is not charged as 0.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("insert into PRODUCT_NAME (items, price) values ('金块', '超出范围')"));
    // Reads the product list again, as the row was added after the window had loaded it.
    dlg->FillProductList();
    boxes.Clear();
    Type(CSaleDialog::IDC_QUANTITY, QStringLiteral("1"));
    // No price is typed here: it comes from the list with the product name, and the amount has to
    // follow it.
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("金块"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_PRICE), QStringLiteral("超出范围"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_AMOUNT), QStringLiteral("超出范围"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_Return);
    EXPECT_EQ(boxes.Texts(), QStringList{text::NumberRefusedText()});
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);

    // Lines that are each within the limit, but not together.
    boxes.Clear();
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("金条"));
    Type(CSaleDialog::IDC_QUANTITY, QStringLiteral("1"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("9999999999.99"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("金砖"));
    // 9999999999.99 + 0.02 is 10000000000.01, one fen above the limit, while each line alone is
    // within it.
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("0.02"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
    EXPECT_EQ(boxes.Texts(), QStringList{kSaleTotalTooLarge});
    // The first line stays and is the sale that the payments below are tried on.
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 1);

    // A received amount that is no payment shows as such, and the sale is neither printed nor stored.
    for (const QString& received : {digits309, QStringLiteral("1e999")}) {
        SCOPED_TRACE(received.left(12).toStdString());
        // The length tells the two apart: the 309 digits are typed, while "1e999" is pasted.
        if (received.size() > 100)
            Type(CSaleDialog::IDC_RECEIVED, received);
        else
            Paste(CSaleDialog::IDC_RECEIVED, received);
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_CHANGE), QStringLiteral("超出范围"));
        EXPECT_LE(MinimumWidth(*dlg), width);
        // Printing and saving must both stop at the same message, since either one would store the
        // sale.
        for (const int command : {int(CSaleDialog::IDC_PRINT), int(CSaleDialog::IDC_SAVE_ONLY)}) {
            boxes.Clear();
            dlg->Dispatch(command);
            EXPECT_EQ(boxes.Texts(), QStringList{kSaleOutOfRange}) << command;
        }
    }
    EXPECT_TRUE(spooler.jobs.isEmpty());
    EXPECT_TRUE(Records().isEmpty());
    // None of the refused attempts may use up a number, so the sale that goes through below is
    // still 0000000.
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));

    // Paid exactly, the one line goes through to the fen.
    boxes.Clear();
    Type(CSaleDialog::IDC_RECEIVED, QStringLiteral("9999999999.99"));
    // The largest single amount used here, paid to the fen. Any remainder of the subtraction would
    // show in place of a plain 0.
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_CHANGE), QStringLiteral("0"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(Records(), QStringList{QStringLiteral("0000000|9999999999.99|admin|1.0|谢谢惠顾，欢迎再次光临！|||")});
    EXPECT_EQ(Receipt().values[ValueDiscountedTotal], QStringLiteral("9999999999.99"));
    EXPECT_EQ(Receipt().values[ValueChange], QStringLiteral("0"));
}

TEST_F(CompletedSale, ALongTotalsLineNeverWidensTheWindow)
{
    Open();
    const int width = MinimumWidth(*dlg);
    // The text is set directly, as no accepted sale could produce 400 nines. It tests the label
    // alone.
    dlg->SetDlgItemText(CSaleDialog::IDC_TOTALS, QStringLiteral(" 总量:1  总额:") + QString(400, QLatin1Char('9')));
    EXPECT_LE(MinimumWidth(*dlg), width);
    EXPECT_LE(MinimumWidth(*dlg), 1000);
}

TEST_F(CompletedSale, TheReceiptShowsWhatIsChargedWheneverItDiffers)
{
    // Discounted lines, then the discount box cleared: the screen and the receipt both show the 8
    // that is charged, and the change is in the one form on both.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set3='1' where id='1'"));
    Settings().saveOnPrint = true;
    Settings().printUnitPrice = true;
    Open();
    Settings().saveOnPrint = true;
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("甲"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("10"));
    Type(CSaleDialog::IDC_DISCOUNT, QStringLiteral("8"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 1);
    // The line was added at factor 8 and keeps its charge of 8. Clearing the box affects new
    // input, not what is already in the list.
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_DISCOUNT_ON)->click();
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:1  总额:10  折后:8"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_CHANGE), QStringLiteral("0"));
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_RECEIVED_ON)->click();
    Type(CSaleDialog::IDC_RECEIVED, QStringLiteral("10"));
    // 10 received less the 8 charged. Reckoned from the full total of 10, the change would be 0.
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_CHANGE), QStringLiteral("2"));
    QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);
    ASSERT_EQ(spooler.jobs.size(), 1);
    const ReceiptContent& r = Receipt();
    EXPECT_EQ(r.values[ValueAmountTotal], QStringLiteral("10"));
    EXPECT_EQ(r.values[ValueDiscountedTotal], QStringLiteral("8"));
    EXPECT_EQ(r.values[ValueChange], QStringLiteral("2"));
    // The difference between the two totals, and not the cleared box, is what makes the receipt
    // print the discounted total.
    EXPECT_TRUE(ChargedTotalDiffers(r));
    // Drawn by the layouts with the window's switches, the discount box still cleared.
    for (const int layout : {0, 1}) {
        RecordingDC dc(600, 203, 203);
        // The window is passed for its switches, while the figures come from the receipt content
        // filled by the print above.
        layout == 0 ? DrawTemplate01(dc, *dlg, LookFrom(Settings())) : DrawTemplate02(dc, *dlg, LookFrom(Settings()));
        EXPECT_NE(dc.Find(QStringLiteral("折后总额:8")), nullptr) << layout;
        EXPECT_NE(dc.Find(QStringLiteral("找零:2")), nullptr) << layout;
    }
    // The change after the sale is in the same form.
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_CHANGE), QStringLiteral("0"));
    EXPECT_EQ(Records(), QStringList{QStringLiteral("0000000|8.0|admin|1.0|谢谢惠顾，欢迎再次光临！|||")});
}

// Counts what is asked of the spooler.
struct CountingSpooler : FakeSpooler
{
    int lists = 0;
    QList<print::PrinterDescription> Printers() override
    {
        // Counts the request and passes it on, so the window sees the same printers as with the
        // plain fake.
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
    // Written before LoadSettings(), so the loaded settings and the window's own reading agree.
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
    // No printer was chosen, so the print asks for the list and takes the default. 厨房 is added
    // second, which shows that it is not simply the first in the list.
    EXPECT_EQ(spooler.JobPrinters(), QStringList{QStringLiteral("厨房")});
    // The default found is kept in the settings.
    EXPECT_EQ(Settings().printerName, QStringLiteral("厨房"));
    EXPECT_EQ(spooler.lists, 1) << "one answer serves the whole print";
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

TEST(SaleWindowInit, ASilentSchedulerNeitherHoldsUpTheStartNorLosesTheSale)
{
    // Removes any test spooler, so that printing goes through the platform's own code and meets
    // the scheduler that does not answer.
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
    // The window goes on answering while the spooler keeps it waiting: its timers keep firing.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    // restart() returns the time since the last tick and starts anew, so longestGap ends up as the
    // longest stretch without a timer event.
    QObject::connect(&ticks, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticks.start(10);
    took.restart();
    // Started right before the key press, so the first gap counts from the moment the print
    // begins.
    sinceTick.start();
    // Does not return until the print has given up. The ticks fire meanwhile only if events are
    // processed during the wait.
    QTest::keyClick(dlg.GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);
    // Adds the stretch from the last tick to the return. If no tick had fired at all, longestGap
    // would otherwise still be 0 and pass.
    longestGap = std::max(longestGap, sinceTick.elapsed());
    ticks.stop();
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_GE(took.elapsed(), 1000) << "the spooler was given its time";
    EXPECT_LT(longestGap, 500) << "the window stood still while the spooler did not answer";
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("获取打印机失败，请确认打印机硬件及驱动程序是否已安装好！")});
    // The sale was stored although no printer was ever found, and the number moved on.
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
        // Each case has its own folder, so the damage done to one records file does not reach the
        // next.
        TestFolder folder;
        MessageBoxes boxes;
        FakeSpooler spooler;
        spooler.Add(QStringLiteral("收银台"), true);
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        // The file is damaged after the settings are loaded and before the window is created, so
        // the window is the first to meet it. The temporary QFile closes at the end of the
        // statement, leaving zero bytes.
        if (c.emptyFile)
            QFile(folder.RecordsFile()).open(QIODevice::WriteOnly | QIODevice::Truncate);
        else
            TestFolder::Exec(folder.RecordsFile(), QStringLiteral("drop table AUTO_NUM"));
        CSaleDialog dlg;
        dlg.Create();
        // Creating the window reports the fault once in both cases. The wording is checked for the
        // empty file alone.
        ASSERT_EQ(boxes.Calls().size(), 1) << c.what;
        if (c.emptyFile) {
            EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
        }
        Settings().showPrintDone = false;
        // A line is added just for the missing counter, so that there is a sale that could be
        // lost.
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
            // Holds for both cases: without usable records nothing goes to paper.
            EXPECT_TRUE(spooler.jobs.isEmpty()) << c.what << command;
        }
        if (!c.emptyFile) {
            // The sale table still exists in this case, so its rows can be counted. An emptied
            // file has no such table to ask.
            EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")),
                      QStringList{QStringLiteral("0")});
        }
    }
}

TEST_F(CompletedSale, PreviewShowsTheSaleOnScreenInPlaceOfTheWindow)
{
    Open();
    Add(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
    dlg->SetDlgItemText(CSaleDialog::IDC_REMARK, QStringLiteral("预览备注"));
    bool opened = false;
    {
        // The driver has to be in place before Dispatch(), which stays inside the preview until it
        // closes. The inner block ends the driver's life before the checks that follow.
        ModalDriver driver([&](CDialog& frame) {
            opened = dynamic_cast<CMainFrame*>(&frame) != nullptr;
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(frame.windowTitle(), dlg->windowTitle() + QStringLiteral(" (预览)"));
            frame.close();
            return static_cast<int>(IDCANCEL);
        });
        dlg->Dispatch(CSaleDialog::IDC_PREVIEW);
    }
    // Proves that the callback ran and met the preview window. Without it a preview that never
    // opened would pass the checks inside unseen.
    EXPECT_TRUE(opened);
    EXPECT_TRUE(dlg->isVisible());
    // The preview fills the same receipt content as a print, taken from the screen at that moment.
    EXPECT_EQ(Receipt().ItemCount(), 1);
    EXPECT_EQ(Receipt().values[ValueRemark], QStringLiteral("预览备注"));
    // Nothing printed, stored or numbered; the sale is still on screen.
    EXPECT_TRUE(spooler.jobs.isEmpty());
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

namespace {

// The numbers of one column exactly as the database file holds them.
QList<double> StoredNumbers(const QString& file, const QString& sql)
{
    QList<double> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                values << sqlite3_column_double(stmt, 0);
        }
        // The statement is finalized before the close, which SQLite refuses while one is open.
        // Both calls accept null, and the close also covers a failed open, which can still hand
        // back a handle.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return values;
}

struct Line
{
    const char* quantity;
    const char* price;
    double amount; // as the cashier reckons it
};

// One sale of the table: what is typed and the exact texts and number expected of it. There is no
// discount, so a single total serves for the full and the charged amount.
struct MoneyCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits,
    // without spaces.
    const char* name;
    QList<Line> lines;
    // Typed into the field and expected on the receipt in the same form.
    const char* received;
    const char* totals;
    const char* change;
    double total;
};

// A sale typed in key by key, paid and printed: what the screen, the ledger and the receipt show.
struct MoneyToTheCent : CompletedSale, ::testing::WithParamInterface<MoneyCase>
{
    // testing::Test leaves TestBody() pure virtual. The empty body lets a test create this fixture
    // as a plain local object.
    void TestBody() override {}
};

class MoneyCases : public ::testing::TestWithParam<MoneyCase>
{
};

} // namespace

TEST_P(MoneyCases, ScreenLedgerAndReceiptAgree)
{
    const MoneyCase& c = GetParam();
    // Created here rather than by the test framework, so its constructor prepares new files,
    // printers and settings for each case. The case itself comes from MoneyCases.
    MoneyToTheCent sale;
    Settings().saveOnPrint = true;
    sale.Open();
    Settings().saveOnPrint = true;
    Settings().showPrintDone = false;
    CSaleDialog& dlg = *sale.dlg;
    int n = 0;
    for (const Line& l : c.lines) {
        // Numbered names keep the products of one sale apart.
        sale.Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("商品%1").arg(++n));
        sale.Type(CSaleDialog::IDC_QUANTITY, QString::fromLatin1(l.quantity));
        sale.Type(CSaleDialog::IDC_PRICE, QString::fromLatin1(l.price));
        // The quantity stays as typed, however many digits it has.
        EXPECT_EQ(dlg.GetDlgItemText(CSaleDialog::IDC_QUANTITY), QString::fromLatin1(l.quantity));
        // Read before Enter: the amount in the field must already be rounded to the fen, so 3 ×
        // 0.333 shows 1 and not 0.999.
        EXPECT_EQ(dlg.GetDlgItemText(CSaleDialog::IDC_AMOUNT), text::FormatG(l.amount));
        QTest::keyClick(dlg.GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
    }
    ASSERT_EQ(dlg.Lines()->GetItemCount(), c.lines.size());
    EXPECT_EQ(dlg.GetDlgItemText(CSaleDialog::IDC_TOTALS), QString::fromUtf8(c.totals));
    // Before anything is typed here, the received amount follows the total.
    EXPECT_EQ(dlg.GetDlgItemText(CSaleDialog::IDC_RECEIVED), text::FormatG(c.total));
    sale.Type(CSaleDialog::IDC_RECEIVED, QString::fromLatin1(c.received));
    EXPECT_EQ(dlg.GetDlgItemText(CSaleDialog::IDC_CHANGE), QString::fromLatin1(c.change));

    QTest::keyClick(dlg.GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);
    EXPECT_EQ(sale.spooler.jobs.size(), 1);
    // The ledger holds the amounts to the cent: the very numbers the decimal texts stand for.
    const QString records = sale.folder.RecordsFile();
    // Compared for exact equality: 0.1 + 0.2 has to be stored as the double nearest to 0.3, not as
    // 0.30000000000000004.
    EXPECT_EQ(StoredNumbers(records, QStringLiteral("select money from POS_RECORD")), QList<double>{c.total});
    QList<double> amounts;
    for (const Line& l : c.lines)
        amounts << l.amount;
    EXPECT_EQ(StoredNumbers(records, QStringLiteral("select money from POS_RECORD_DETAIL order by rowid")), amounts);
    // Without a discount the charged amount is the same number as the full one.
    EXPECT_EQ(StoredNumbers(records, QStringLiteral("select standby1 from POS_RECORD_DETAIL order by rowid")), amounts);
    // And the receipt printed what the screen showed.
    const ReceiptContent& r = Receipt();
    EXPECT_EQ(r.values[ValueAmountTotal], text::FormatG(c.total));
    EXPECT_EQ(r.values[ValueDiscountedTotal], text::FormatG(c.total));
    EXPECT_EQ(r.values[ValueReceived], QString::fromLatin1(c.received));
    EXPECT_EQ(r.values[ValueChange], QString::fromLatin1(c.change));
    for (int i = 0; i < c.lines.size(); ++i) {
        // The sale's lines start at row 1 of items, hence the i + 1. Column 1 is the quantity and
        // column 3 the amount.
        EXPECT_EQ(r.items[i + 1][1], QString::fromLatin1(c.lines[i].quantity)) << i;
        EXPECT_EQ(r.items[i + 1][3], text::FormatG(c.lines[i].amount)) << i;
    }
    EXPECT_TRUE(sale.boxes.Calls().isEmpty()) << sale.boxes.Texts().join(QLatin1Char('/')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sales, MoneyCases,
    ::testing::Values(
        MoneyCase{"TenthsAddUp", {{"1", "0.1", 0.1}, {"1", "0.2", 0.2}}, "0.3", " 总量:2  总额:0.3", "0", 0.3},
        MoneyCase{"FourLinesPaidExactly",
                  {{"1", "3.5", 3.5}, {"1", "10", 10}, {"1", "0.1", 0.1}, {"1", "0.2", 0.2}},
                  "13.8",
                  " 总量:4  总额:13.8",
                  "0",
                  13.8},
        MoneyCase{"ThreeTimesThreeThirtyThree", {{"3", "3.33", 9.99}}, "10", " 总量:3  总额:9.99", "0.01", 9.99},
        MoneyCase{"EveryCentOfALargeSale",
                  {{"1", "12345.67", 12345.67}, {"1", "32.82", 32.82}},
                  "12400",
                  " 总量:2  总额:12378.49",
                  "21.51",
                  12378.49},
        // Quantities and prices keep their digits; what is charged is whole fen.
        MoneyCase{"ThirdsChargedToTheFen", {{"3", "0.333", 1}}, "1", " 总量:3  总额:1", "0", 1},
        MoneyCase{"NoMinusZero",
                  {{"1", "0.3", 0.3}, {"-1", "0.1", -0.1}, {"-1", "0.2", -0.2}},
                  "0",
                  " 总量:-1  总额:0",
                  "0",
                  0},
        MoneyCase{"TenMillion", {{"1", "10000000", 1e7}}, "10000000", " 总量:1  总额:10000000", "0", 1e7},
        // An exact payment of hundreds of millions: 635855290.08 + 407116636.85 is
        // 1042971926.9300001 in binary.
        MoneyCase{"ExactPaymentOfALargeTotal",
                  {{"1", "635855290.08", 635855290.08}, {"1", "407116636.85", 407116636.85}},
                  "1042971926.93",
                  " 总量:2  总额:1042971926.93",
                  "0",
                  1042971926.93},
        // Ten lines of 2345678.01 are 23456780.099999994 in binary.
        MoneyCase{"ManyCentAmountsAddUp", QList<Line>(10, Line{"1", "2345678.01", 2345678.01}), "23456780.1",
                  " 总量:10  总额:23456780.1", "0", 23456780.1},
        MoneyCase{"AThousandthAtALargePrice",
                  {{"0.001", "9999999999.99", 10000000}},
                  "10000000.5",
                  " 总量:0.001  总额:10000000",
                  "0.5",
                  10000000},
        MoneyCase{"TenBillionToTheFen",
                  {{"1", "9999999999.99", 9999999999.99}, {"1", "0.01", 0.01}},
                  "10000000000",
                  " 总量:2  总额:10000000000",
                  "0",
                  1e10},
        MoneyCase{"NegativeAmounts",
                  {{"-2", "1234567.89", -2469135.78}, {"1", "5000000", 5000000}},
                  "2530865",
                  " 总量:-1  总额:2530864.22",
                  "0.78",
                  2530864.22},
        MoneyCase{"EightDigitQuantityTyped",
                  {{"12345678", "0.01", 123456.78}},
                  "123500",
                  " 总量:12345678  总额:123456.78",
                  "43.22",
                  123456.78}),
    [](const ::testing::TestParamInfo<MoneyCase>& tested) { return std::string(tested.param.name); });
