/*
 * Drives CDialog through a small derived dialog with real Qt widgets, then checks the real message
 * box. Values travel from members to controls with UpdateData(false) and back with
 * UpdateData(true), both through the one DoDataExchange list. The derived class counts what
 * reaches it, and the tests compare those counters with what the controls show. A MessageBoxes or
 * ModalDriver object has to exist before the call it observes, because that call opens its box or
 * modal run before it returns.
 */
#include "platform/window/Dialog.h"
#include "platform/db/Database.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;

namespace {

// A small window shaped like the program's: two edits chained by a rule, a check box, a
// button that runs a failing statement, and a key hook that keeps letters out of the quantity.
class SampleDialog : public CDialog
{
public:
    enum
    {
        IDC_QUANTITY = 1005,
        IDC_AMOUNT = 1006,
        IDC_FLAG = 1007,
        IDC_FAIL = 1008
    };

    SampleDialog()
    {
        auto* layout = new QVBoxLayout(this);
        m_quantity = Add<QLineEdit>(layout, IDC_QUANTITY);
        m_amount = Add<QLineEdit>(layout, IDC_AMOUNT);
        Add<QCheckBox>(layout, IDC_FLAG);
        Add<QPushButton>(layout, IDC_FAIL);
        connect(m_quantity, &QLineEdit::textChanged, this, [this] {
            ++quantityChanges;
            // Reading every control first keeps the members in step with the screen; writing back
            // without it would put old member values over text just typed. For a quantity of 3
            // this sets amount to 6, whose own handler computes 6 / 2 = 3 and finds nothing left
            // to write.
            UpdateData(true);
            amount = QString::number(quantity.toInt() * 2);
            UpdateData(false);
        });
        connect(m_amount, &QLineEdit::textChanged, this, [this] {
            ++amountChanges;
            UpdateData(true);
            quantity = QString::number(amount.toInt() / 2);
            UpdateData(false);
        });
    }

    template <typename T> T* Add(QVBoxLayout* layout, int id)
    {
        auto* w = new T(this);
        // The dialog finds a control by this number, so it must be the one that DoDataExchange and
        // the tests use.
        w->setProperty("id", id);
        layout->addWidget(w);
        return w;
    }

    QString quantity;
    QString amount;
    int flag = 0;
    int quantityChanges = 0;
    int amountChanges = 0;
    int initCalls = 0;
    int timerTicks = 0;
    bool endInInit = false;
    bool ranAfterFailure = false;
    QLineEdit* m_quantity;
    QLineEdit* m_amount;

protected:
    bool OnInitDialog() override
    {
        ++initCalls;
        // Ends the run before the base class has done its part of the initialisation, so a modal
        // run has its result before it has anything to show.
        if (endInInit)
            EndDialog(IDABORT);
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Quantity comes before amount, so on a write the quantity handler runs while the outer
        // call is still in this list; it has already set amount by the time the next line compares
        // it.
        DDX_Text(pDX, IDC_QUANTITY, quantity);
        DDX_Text(pDX, IDC_AMOUNT, amount);
        DDX_Check(pDX, IDC_FLAG, flag);
    }
    bool OnCommand(int id) override
    {
        if (id == IDC_FAIL) {
            CDatabase db; // not open: the statement is rejected
            db.ExecuteSQL(QStringLiteral("select 1"));
            // Reached only if ExecuteSQL returns normally; a flag still false after the click
            // shows that the error left the handler as an exception.
            ranAfterFailure = true;
            return true;
        }
        return CDialog::OnCommand(id);
    }
    void OnTimer(int id) override
    {
        if (id == 1)
            ++timerTicks;
    }
    bool PreTranslateMessage(QKeyEvent* e) override
    {
        // Keys such as the arrows carry no text, so emptiness is tested before the first character
        // is read. Returning true swallows the key, and the edit never receives the letter.
        if (focusWidget() == m_quantity && !e->text().isEmpty() && e->text()[0].isLetter())
            return true;
        return CDialog::PreTranslateMessage(e);
    }
};

} // namespace

TEST(Dialog, DataExchangeWritesOnlyChangedControlsSoChainedRulesEnd)
{
    SampleDialog dlg;
    dlg.Create();
    dlg.quantity = QStringLiteral("3");
    dlg.UpdateData(false);
    // quantity → amount → quantity stops because "3" is already shown.
    EXPECT_EQ(dlg.GetDlgItemText(SampleDialog::IDC_AMOUNT), QStringLiteral("6"));
    EXPECT_EQ(dlg.quantityChanges, 1);
    EXPECT_EQ(dlg.amountChanges, 1);

    dlg.UpdateData(false); // nothing differs: nothing fires
    EXPECT_EQ(dlg.quantityChanges, 1);
    EXPECT_EQ(dlg.amountChanges, 1);

    dlg.CheckDlgButton(SampleDialog::IDC_FLAG, true);
    dlg.UpdateData(true);
    EXPECT_EQ(dlg.flag, 1);
    EXPECT_EQ(dlg.GetDlgItem(12345), nullptr);
}

TEST(Dialog, KeyHookSeesKeysBeforeTheFocusedControl)
{
    SampleDialog dlg;
    dlg.Create();
    dlg.activateWindow();
    // The hook compares focusWidget() with the quantity edit, so without the focus the letters
    // would get through.
    dlg.m_quantity->setFocus();
    QTest::keyClicks(dlg.m_quantity, QStringLiteral("1a2b"));
    EXPECT_EQ(dlg.m_quantity->text(), QStringLiteral("12"));
}

TEST(Dialog, DatabaseErrorIsReportedAndEndsTheCommand)
{
    MessageBoxes boxes;
    SampleDialog dlg;
    dlg.Create();
    QTest::mouseClick(dlg.Item<QPushButton>(SampleDialog::IDC_FAIL), Qt::LeftButton);
    ASSERT_EQ(boxes.Calls().size(), 1);
    // What happened in Chinese, the engine's own words below it.
    EXPECT_EQ(boxes.Calls()[0].text.section(QLatin1Char('\n'), 1), QStringLiteral("the connection is not open"));
    EXPECT_TRUE(boxes.Calls()[0].text.startsWith(QStringLiteral("数据库没有打开")))
        << boxes.Calls()[0].text.toStdString();
    EXPECT_EQ(boxes.Calls()[0].owner, &dlg);
    EXPECT_FALSE(dlg.ranAfterFailure);
}

TEST(Dialog, ModalRunsGoThroughTheHook)
{
    SampleDialog dlg;
    int seen = 0;
    {
        ModalDriver driver([&](CDialog& d) {
            ++seen;
            EXPECT_TRUE(d.isVisible());
            QTest::keyClick(&d, Qt::Key_Escape); // Esc cancels through the command path
            // Esc has already ended the run, so DoModal reports IDCANCEL and not this 99.
            return 99;
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.initCalls, 1);

        SampleDialog ended;
        ended.endInInit = true;
        EXPECT_EQ(ended.DoModal(), IDABORT); // ended during initialisation: never shown
    }
    // Two modal runs took place under the driver, but the second ended in OnInitDialog and never
    // reached the callback.
    EXPECT_EQ(seen, 1);
}

TEST(Dialog, TimersCallOnTimer)
{
    SampleDialog dlg;
    dlg.Create();
    dlg.SetTimer(1, 5);
    // Two ticks show that the timer repeats; the 5000 ms are an upper limit for a slow machine,
    // not a fixed wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.timerTicks >= 2; }, 5000));
    dlg.KillTimer(1);
    const int ticks = dlg.timerTicks;
    // Six periods of the 5 ms timer: one still alive would raise the count.
    QTest::qWait(30);
    EXPECT_EQ(dlg.timerTicks, ticks);
}

TEST(MessageBox, RealBoxShowsItsWholeCaptionAndText)
{
    // Without a responder the real box is shown; a timer reads it once it is up and answers it.
    const struct
    {
        const char* text;
        const char* caption;
        unsigned type;
        QMessageBox::StandardButton defaultButton;
        int answer;
        const char* defaultLabel; // the buttons speak the program's language
    } cases[] = {
        {"不能打开数据库", "", MB_OK, QMessageBox::Ok, IDOK, "确定"},
        {"是否再打印一份?", "printer", MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES, "是(&Y)"},
        {"退出后这些商品将丢失。确定要退出吗？", "", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, QMessageBox::No, IDNO,
         "否(&N)"},
        {"x", "一个很长的标题，比它的文字长得多，在标题栏里也要完整显示", MB_OK, QMessageBox::Ok, IDOK, "确定"},
        // A long file path has nowhere to break.
        {"不能打开文件“/home/shop/Documents/"
         "a-very-long-folder-name-that-someone-gave-the-exports-of-the-shop-over-many-years-"
         "another-very-long-folder-name-that-someone-gave-the-exports-of-the-shop-over-many-years/"
         "商品名列表商品名列表商品名列表商品名列表商品名列表商品名列表商品名列表商品名列表."
         "xls”，它不是可以读取的表格文件。"
         "\n商品名列表没有改变。",
         "导入失败", MB_OK | MB_ICONWARNING, QMessageBox::Ok, IDOK, "确定"},
    };
    for (const auto& c : cases) {
        const QString caption = *c.caption ? QString::fromUtf8(c.caption) : QCoreApplication::applicationName();
        bool seen = false;
        // ShowMessageBox blocks until the box is answered, so the check is queued first and runs
        // inside the box's own event loop. The captured references stay valid because the call
        // returns within the same pass of the loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), caption);
            EXPECT_EQ(box->text(), QString::fromUtf8(c.text));
            QFont title = box->font();
            title.setBold(true);
            // The caption in a bold title font, beside the window's icon and its title buttons.
            EXPECT_GE(box->width(), QFontMetrics(title).horizontalAdvance(caption) + 100) << c.text;
            EXPECT_LE(box->width(), 1000) << c.text;
            EXPECT_LE(box->height(), 700) << c.text;
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton) << c.text;
            EXPECT_EQ(box->defaultButton()->text(), QString::fromUtf8(c.defaultLabel)) << c.text;
            // Answers the box, which lets the ShowMessageBox call below return; seen then tells
            // whether this function ran at all.
            box->defaultButton()->click();
        });
        EXPECT_EQ(ShowMessageBox(nullptr, QString::fromUtf8(c.text), QString::fromUtf8(c.caption), c.type), c.answer);
        EXPECT_TRUE(seen) << c.text;
    }
}
