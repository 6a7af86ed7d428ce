/*
 * Drives the customer and payment dialogs through their commands, and in places through real
 * clicks and keys, then compares three views of the result: the recorded message boxes, the list
 * on screen and the rows in the database. The tests share one fixture under two suite names. Most
 * use a table of cases run in order against one open dialog, so a case can rely on what earlier
 * ones added or selected. The recorded boxes are cleared before a step whose messages are to be
 * compared on their own.
 */
#include "admin/CustomerDialog.h"
#include "admin/PaymentDialog.h"
#include "controls/SortListCtrl.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Google Test builds a new fixture object for each test, so the folder and the box recorder are
// constructed afresh and their contents do not pass from one test to the next.
struct MasterDataFixture : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;

    QStringList Rows(const QString& sql) const { return TestFolder::Query(folder.SettingsFile(), sql); }
    QStringList Customers() const
    {
        // Ordering by the id makes the result follow the order of insertion. Each row comes back
        // as one string with its cells joined by "|", such as "O'Neil|010-8888".
        return Rows(QStringLiteral("select items, standby from SALER order by customerId"));
    }
    QStringList Methods() const { return Rows(QStringLiteral("select standby1 from AUTO_NUM order by paymentId")); }

    void SeedCustomers(const QStringList& rows)
    {
        for (const QString& row : rows) {
            // Takes the same form that Customers returns: "张三|111" is name and telephone. Quotes
            // in the name are doubled for the SQL text, so "O'Brien" arrives intact. The telephone
            // is put in as it stands, so a seed must not have a quote there.
            const QStringList cells = row.split(QLatin1Char('|'));
            TestFolder::Exec(
                folder.SettingsFile(),
                QStringLiteral("insert into SALER (items, standby) values ('%1', '%2')")
                    .arg(QString(cells.value(0)).replace(QStringLiteral("'"), QStringLiteral("''")), cells.value(1)));
        }
    }
};

using CustomerDialogTest = MasterDataFixture;
using PaymentDialogTest = MasterDataFixture;

// The texts of one column, top to bottom.
QStringList Column(const CSortListCtrl* list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->GetItemCount(); ++row)
        texts << list->GetItemText(row, column);
    return texts;
}

// Selects exactly one row, as a click would.
void Select(CSortListCtrl* list, int row)
{
    // Row -1 addresses all rows, so any earlier selection is dropped first. Passing -1 as the row
    // therefore leaves nothing selected.
    list->SetItemState(-1, 0, LVIS_SELECTED);
    if (row >= 0)
        list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

// A real mouse click on a row, or below the last row for -1.
void Click(CSortListCtrl* list, int row)
{
    QWidget* viewport = list->viewport();
    // The empty-part click lands 3 pixels above the bottom edge of the viewport, in the middle of
    // its width.
    const QPoint pos = row >= 0 ? list->visualRect(list->model()->index(row, 1)).center()
                                : QPoint(viewport->width() / 2, viewport->height() - 3);
    // With enough rows to fill the viewport, the point would hit a row and the test would check
    // the wrong thing. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(row >= 0 || list->rowAt(pos.y()) < 0) << "the list has no empty part";
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
}

} // namespace

TEST_F(CustomerDialogTest, AddRefusesListedNamesOnly)
{
    CCustomerDialog dlg;
    dlg.Create();
    CSortListCtrl* list = dlg.List();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("设置客户名"));
    EXPECT_EQ(list->GetColumnHeading(1), QStringLiteral("客户(点击排序)"));
    ASSERT_EQ(list->GetItemCount(), 0);

    const struct
    {
        const char* name;
        const char* phone;
        const char* message; // nullptr: added
    } cases[] = {
        {"", "123", "客户名不能为空!"}, {"O'Neil", "010-8888", nullptr},
        {"O'Neil", "", "此项已存在!"},  {"o'neil", "", nullptr}, // names compare exactly
        {"小王", "", nullptr},
    };
    // The cases build on each other: the third is refused because the second added the same name,
    // while the fourth differs in case and is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        dlg.SetDlgItemText(CCustomerDialog::IDC_NAME, QString::fromUtf8(c.name));
        dlg.SetDlgItemText(CCustomerDialog::IDC_PHONE, QString::fromUtf8(c.phone));
        dlg.Dispatch(IDOK);
        if (c.message) {
            // An ASSERT, because the next lines index the first call and need it to exist.
            ASSERT_EQ(boxes.Texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("注意"));
            // The mask picks the icon bits out of the type, so the button flags do not matter
            // here.
            EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, unsigned(MB_ICONWARNING));
        } else {
            EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
        }
    }
    // Two of the five cases were refused. The three added rows are numbered from 1 without gaps,
    // so refusals use up no number.
    EXPECT_EQ(Column(list, 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(list, 1), (QStringList{"O'Neil", "o'neil", "小王"}));
    // An empty telephone is stored as empty text, so the searches still find the row.
    EXPECT_EQ(Customers(), (QStringList{"O'Neil|010-8888", "o'neil|", "小王|"}));

    // While the search hides O'Neil, adding him again is accepted, and the search stays in force.
    dlg.SetDlgItemText(CCustomerDialog::IDC_NAME_FILTER, QStringLiteral("王"));
    dlg.Dispatch(CCustomerDialog::IDC_QUERY);
    ASSERT_EQ(Column(list, 1), QStringList{"小王"});
    boxes.Clear();
    dlg.SetDlgItemText(CCustomerDialog::IDC_NAME, QStringLiteral("O'Neil"));
    dlg.Dispatch(IDOK);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(Column(list, 1), QStringList{"小王"});
    // The count compares whole strings. The earlier "O'Neil|010-8888" does not match, so 1 means
    // that the new row, with its empty telephone, was stored once.
    EXPECT_EQ(Customers().count(QStringLiteral("O'Neil|")), 1);
    EXPECT_EQ(Customers().size(), 4);
}

TEST_F(CustomerDialogTest, SearchMatchesPartsOfNameAndTelephone)
{
    SeedCustomers({"张三|13800001111", "李四|13900002222", "王五|", "O'Brien|0101111"});
    CCustomerDialog dlg;
    dlg.Create();
    const struct
    {
        const char* name;
        const char* phone;
        QStringList expected;
    } cases[] = {
        {"", "", {"张三", "李四", "王五", "O'Brien"}},
        {"", "1111", {"张三", "O'Brien"}},
        {"'", "", {"O'Brien"}},
        {"李", "0000", {"李四"}},
        {"张", "2222", {}},
    };
    // One dialog serves all cases, so each query has to start from the whole table. 李四 in the
    // fourth case is not among the results of the third and would be lost if a search narrowed the
    // rows already shown.
    for (const auto& c : cases) {
        dlg.SetDlgItemText(CCustomerDialog::IDC_NAME_FILTER, QString::fromUtf8(c.name));
        dlg.SetDlgItemText(CCustomerDialog::IDC_PHONE_FILTER, QString::fromUtf8(c.phone));
        dlg.Dispatch(CCustomerDialog::IDC_QUERY);
        // Both filters must match. "李" with "0000" finds 李四, whose number is 13900002222, while
        // "张" with "2222" finds nobody because 张三 has 13800001111. Empty filters let every row
        // through, even the one without a telephone.
        EXPECT_EQ(Column(dlg.List(), 1), c.expected) << c.name << "/" << c.phone;
    }
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(CustomerDialogTest, ModifyRenamesTheSelectedCustomer)
{
    SeedCustomers({"张三|111", "李四|222", "王五|333"});
    CCustomerDialog dlg;
    dlg.Create();
    CSortListCtrl* list = dlg.List();

    // Nothing is selected yet, so the command must stop at its first question and not change a
    // row.
    dlg.Dispatch(CCustomerDialog::IDC_MODIFY);
    EXPECT_EQ(boxes.Texts(), QStringList{"请选择需要修改的项!"});

    Select(list, 1);
    boxes.Clear();
    dlg.SetDlgItemText(CCustomerDialog::IDC_NAME, QString());
    dlg.Dispatch(CCustomerDialog::IDC_MODIFY);
    EXPECT_EQ(boxes.Texts(), QStringList{"名目不能为空!"});

    // Taking another customer's name is allowed; the row stays selected.
    boxes.Clear();
    dlg.SetDlgItemText(CCustomerDialog::IDC_NAME, QStringLiteral("张三"));
    dlg.SetDlgItemText(CCustomerDialog::IDC_PHONE, QStringLiteral("it's 444"));
    dlg.Dispatch(CCustomerDialog::IDC_MODIFY);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    // The id order shows that the second row was changed in place, not deleted and added again.
    // The quote in the telephone must come back unchanged.
    EXPECT_EQ(Customers(), (QStringList{"张三|111", "张三|it's 444", "王五|333"}));
    EXPECT_EQ(Column(list, 1), (QStringList{"张三", "张三", "王五"}));
    // The selection and the selection mark are separate states of the list; both must still point
    // at row 1 after the update.
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list->GetSelectionMark(), 1);
}

TEST_F(CustomerDialogTest, DeleteKeepsASelectionAndEmptiesTheName)
{
    SeedCustomers({"张三|111", "李四|222", "O'Neil|333"});
    CCustomerDialog dlg;
    dlg.Create();
    CSortListCtrl* list = dlg.List();

    dlg.Dispatch(CCustomerDialog::IDC_DELETE);
    EXPECT_EQ(boxes.Texts(), QStringList{"请选择需要删除的项!"});

    const struct
    {
        int answer;
        int rowsAfter;
        int selectedAfter;
    } cases[] = {
        {IDCANCEL, 3, 2},
        // Deleting the last row selects the new last row.
        {IDOK, 2, 1},
    };
    // Cancel comes first because it leaves three rows, so row 2 can be selected again for the case
    // that really deletes it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Select(list, 2);
        dlg.SetDlgItemText(CCustomerDialog::IDC_NAME, QStringLiteral("O'Neil"));
        dlg.SetDlgItemText(CCustomerDialog::IDC_PHONE, QStringLiteral("333"));
        boxes.Clear();
        // The answer has to be set before the command, because the question is asked and answered
        // inside Dispatch.
        boxes.Answer(c.answer);
        dlg.Dispatch(CCustomerDialog::IDC_DELETE);
        ASSERT_EQ(boxes.Texts(), QStringList{"确定要删除<O'Neil>记录吗?"});
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("确认"));
        EXPECT_EQ(boxes.Calls()[0].type & MB_TYPEMASK, unsigned(MB_OKCANCEL));
        EXPECT_EQ(list->GetItemCount(), c.rowsAfter);
        // After the deletion rows 0 and 1 remain, so the expected selection is 1. After Cancel it
        // stays at 2.
        EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), c.selectedAfter);
        // The name is emptied whichever answer was given, even when the row stays. The telephone
        // keeps its text in both cases.
        EXPECT_EQ(dlg.GetDlgItemText(CCustomerDialog::IDC_NAME), QString());
        EXPECT_EQ(dlg.GetDlgItemText(CCustomerDialog::IDC_PHONE), QStringLiteral("333"));
    }
    EXPECT_EQ(Customers(), (QStringList{"张三|111", "李四|222"}));
}

TEST_F(CustomerDialogTest, ClickFillsTheEditsAndTheEmptyPartClearsThem)
{
    SeedCustomers({"张三|111", "李四|222"});
    CCustomerDialog dlg;
    dlg.Create();
    CSortListCtrl* list = dlg.List();
    // The query command is not sent, so this text must neither filter the list nor be touched by
    // the clicks below.
    dlg.SetDlgItemText(CCustomerDialog::IDC_NAME_FILTER, QStringLiteral("typed, not searched"));

    Click(list, 1);
    EXPECT_EQ(dlg.GetDlgItemText(CCustomerDialog::IDC_NAME), QStringLiteral("李四"));
    EXPECT_EQ(dlg.GetDlgItemText(CCustomerDialog::IDC_PHONE), QStringLiteral("222"));

    // Done after the click on a row, so that there is a selection and filled fields to clear.
    Click(list, -1);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(dlg.GetDlgItemText(CCustomerDialog::IDC_NAME), QString());
    EXPECT_EQ(dlg.GetDlgItemText(CCustomerDialog::IDC_PHONE), QString());
    EXPECT_EQ(dlg.GetDlgItemText(CCustomerDialog::IDC_NAME_FILTER), QStringLiteral("typed, not searched"));
}

// Only the window's close command after a change tells the sale window to refill.
TEST_F(CustomerDialogTest, CloseAfterAChangeEndsWithOk)
{
    enum Ending
    {
        Close,
        Escape
    };
    // Adding and then leaving by Escape gives IDCANCEL although the row is stored, and closing
    // without a change gives IDCANCEL as well.
    const struct
    {
        bool add;
        Ending ending;
        int result;
    } cases[] = {
        {true, Close, IDOK},
        {true, Escape, IDCANCEL},
        {false, Close, IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.add << "/" << c.ending);
        // The driver must exist before DoModal, which does not return until the dialog ends. The
        // callback does the typing and closing from inside that call.
        ModalDriver driver([&](CDialog& d) {
            if (c.add) {
                // Enter in the tall name box adds rather than starting a new line.
                auto* name = d.Item<QPlainTextEdit>(CCustomerDialog::IDC_NAME);
                name->setPlainText(QStringLiteral("新客户"));
                QTest::keyClick(name, Qt::Key_Return);
                EXPECT_EQ(name->toPlainText(), QStringLiteral("新客户"));
            }
            if (c.ending == Close)
                d.close();
            else
                QTest::keyClick(&d, Qt::Key_Escape);
            return -1;
        });
        CCustomerDialog dlg;
        EXPECT_EQ(dlg.DoModal(), c.result);
        if (c.add) {
            // The added name stays readable in the member after the dialog has ended, for both
            // ways of leaving.
            EXPECT_EQ(dlg.m_customerName, QStringLiteral("新客户"));
        }
        // Without this the second case would add "新客户" again and be refused as a duplicate, which
        // would also put a box in the record checked after the loop.
        TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from SALER"));
    }
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

TEST_F(PaymentDialogTest, AddModifyAndDelete)
{
    CPaymentDialog dlg;
    dlg.Create();
    CSortListCtrl* list = dlg.List();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("设置付款方式"));
    // The delivered row without a name is listed as it stands.
    ASSERT_EQ(Column(list, 1), QStringList{""});

    const struct
    {
        int command;
        int row; // selected before the command
        const char* text;
        const char* message; // nullptr: done
    } cases[] = {
        {IDOK, -1, "", "付款方式不能为空!"},
        {IDOK, -1, "现金", nullptr},
        {IDOK, -1, "现金", "此项已存在!"},
        {IDOK, -1, "O'Card", nullptr},
        {CPaymentDialog::IDC_MODIFY, -1, "刷卡", "请选择需要修改的项!"},
        {CPaymentDialog::IDC_MODIFY, 1, "", "付款方式不能为空!"},
        // Renaming to the same text counts as a duplicate.
        {CPaymentDialog::IDC_MODIFY, 1, "现金", "此项已存在!"},
        {CPaymentDialog::IDC_MODIFY, 1, "O'Card", "此项已存在!"},
        {CPaymentDialog::IDC_MODIFY, 1, "刷卡", nullptr},
    };
    // The unnamed row is row 0, so 现金 becomes row 1 and O'Card row 2. The later cases count on
    // these positions.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << "/" << c.text);
        // A row of -1 clears the selection, which is what makes the first modify case be refused
        // for want of a selected row.
        Select(list, c.row);
        dlg.SetDlgItemText(CPaymentDialog::IDC_NAME, QString::fromUtf8(c.text));
        boxes.Clear();
        dlg.Dispatch(c.command);
        if (c.message) {
            ASSERT_EQ(boxes.Texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("注意"));
        } else {
            EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
        }
    }
    // 现金 was renamed in place to 刷卡, so it keeps its position between the unnamed row and O'Card.
    EXPECT_EQ(Methods(), (QStringList{"", "刷卡", "O'Card"}));
    EXPECT_EQ(Column(list, 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list->GetSelectionMark(), 1);

    Click(list, 2);
    EXPECT_EQ(dlg.GetDlgItemText(CPaymentDialog::IDC_NAME), QStringLiteral("O'Card"));
    boxes.Answer(IDOK);
    boxes.Clear();
    dlg.Dispatch(CPaymentDialog::IDC_DELETE);
    EXPECT_EQ(boxes.Texts(), QStringList{"确定要删除<O'Card>记录吗?"});
    EXPECT_EQ(Methods(), (QStringList{"", "刷卡"}));
    // The deleted row 2 was the last, so the selection moves up to row 1, the new last one.
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(dlg.GetDlgItemText(CPaymentDialog::IDC_NAME), QString());
}

TEST_F(PaymentDialogTest, MissingDatabaseIsReportedAndNothingWritten)
{
    CPaymentDialog payments;
    payments.Create();
    CCustomerDialog customers;
    customers.Create();
    // The file is moved after both dialogs were created, so they fill their lists normally and the
    // failure comes from the add commands.
    ASSERT_TRUE(QFile::rename(folder.SettingsFile(), folder.SettingsFile() + QStringLiteral(".away")));

    boxes.Clear();
    payments.SetDlgItemText(CPaymentDialog::IDC_NAME, QStringLiteral("现金"));
    payments.Dispatch(IDOK);
    customers.SetDlgItemText(CCustomerDialog::IDC_NAME, QStringLiteral("张三"));
    customers.Dispatch(IDOK);
    EXPECT_EQ(boxes.Texts(), (QStringList{"不能打开数据库", "不能打开数据库"}));
    // The caption is the application's name, not the "注意" that the dialogs use for their own
    // refusals.
    EXPECT_EQ(boxes.Calls()[0].caption, QCoreApplication::applicationName());

    // The file must be back before Methods and Customers can read it. They then show the one
    // unnamed payment row and no customers, so neither add left anything behind.
    ASSERT_TRUE(QFile::rename(folder.SettingsFile() + QStringLiteral(".away"), folder.SettingsFile()));
    EXPECT_EQ(Methods(), QStringList{""});
    EXPECT_TRUE(Customers().isEmpty());
}
