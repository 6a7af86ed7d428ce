/*
 * Checks that what a user enters on the receipt settings page, and in the number format dialog
 * opened from it, reaches the message boxes, the settings in memory, the database rows and the
 * printed receipt. A test first puts its starting values into Settings() or the settings database,
 * then opens the page, edits fields by key presses, committed text or clicks, and dispatches a
 * command. The starting values have to be there before OpenPage(), because the page fills its
 * fields as it opens. Settings() is shared by the page, the dialogs and Print(), while Start()
 * resets it and loads it again from the database. A value that is still right after Start() was
 * therefore stored, not merely remembered.
 */
#include "receipt/PrintInfoPage.h"
#include "controls/SkinTabCtrl.h"
#include "receipt/LogoDialog.h"
#include "receipt/NumberFormatDialog.h"
#include "receipt/PrintFontDialog.h"
#include "receipt/PrinterDialog.h"
#include "receipt/TemplateDialog.h"
#include "tests/receipt/PrintSettingsFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using receipt_testing::Commit;
using receipt_testing::PrintSettingsTest;
using testing_support::ModalDriver;
using testing_support::TestFolder;
using testing_support::TypeKeys;

namespace {

// Adds page helpers to the print settings fixture. NumberFormatTest derives from it, so both
// groups open and edit the page in the same way.
class PrintInfoPageTest : public PrintSettingsTest
{
protected:
    // The dialog's test date is static and would outlive the test, so a null date takes it back.
    // Doing this in the base class covers NumberFormatTest, whose constructor sets the date.
    ~PrintInfoPageTest() override { CNumberFormatDialog::SetTodayForTests(QDate()); }

    // Creates the page from the current Settings() and gives ownership to the caller. The wait is
    // checked with EXPECT_TRUE because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    std::unique_ptr<CPrintInfoPage> OpenPage()
    {
        auto page = std::make_unique<CPrintInfoPage>();
        page->Create();
        // The key filter follows the focus, which only an active window has.
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return page;
    }
    static QLineEdit* Edit(CDialog& d, int id) { return d.Item<QLineEdit>(id); }
    // Replaces a field's text the way the user does: cleared, then typed key by key.
    static void Retype(CDialog& d, int id, const QString& text)
    {
        // clear() changes the text directly, without a key event, so only the characters typed
        // afterwards meet the key filter. The focus has to be set before typing because the filter
        // follows it.
        Edit(d, id)->clear();
        Edit(d, id)->setFocus();
        TypeKeys(Edit(d, id), text);
    }
    // Shop names are mostly Chinese, which arrives as input method text and not as key presses.
    // Commit() sends its event straight to the field, so no focus is needed here.
    static void RetypeName(CDialog& d, const QString& name)
    {
        Edit(d, CPrintInfoPage::IDC_SHOP_NAME)->clear();
        Commit(Edit(d, CPrintInfoPage::IDC_SHOP_NAME), name);
    }
};

TEST_F(PrintInfoPageTest, OpensWithTheHandedOverTextsAndTheSettings)
{
    AppSettings& s = Settings();
    // Everything from here to OpenPage() must come first, since the page is expected to take these
    // values when it is created.
    s.handoverShopName = QStringLiteral("鲜果小铺");
    s.handoverRemark = QStringLiteral("谢谢\n再见");
    s.handoverReceiptNo = QStringLiteral("0000125");
    s.paperMargin = QStringLiteral("10"); // not a multiple of 4: shown truncated
    s.printOffset = QStringLiteral("-12");
    s.paperLengthAdjust = 3;
    s.askPrintAgain = true;
    s.showPrintDone = false;
    s.printUnitPrice = true;
    s.saveOnPrint = false;
    auto page = OpenPage();

    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_SHOP_NAME), "鲜果小铺");
    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_REMARK), "谢谢\n再见");
    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_RECEIPT_NO), "0000125");
    // Margin and offset are held in quarter millimetres and shown in whole ones: 10 / 4 gives 2
    // with the rest dropped, and -12 / 4 gives -3. The length adjustment below is not scaled, so 3
    // stays 3.
    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_MARGIN), "2");
    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_OFFSET), "-3");
    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_LENGTH_ADJUST), "3");
    EXPECT_TRUE(page->IsDlgButtonChecked(CPrintInfoPage::IDC_ASK_PRINT_AGAIN));
    EXPECT_FALSE(page->IsDlgButtonChecked(CPrintInfoPage::IDC_SHOW_PRINT_DONE));
    EXPECT_TRUE(page->IsDlgButtonChecked(CPrintInfoPage::IDC_PRINT_UNIT_PRICE));
    EXPECT_FALSE(page->IsDlgButtonChecked(CPrintInfoPage::IDC_SAVE_ON_PRINT));
    EXPECT_EQ(page->focusWidget(), page->GetDlgItem(CPrintInfoPage::IDC_SHOP_NAME));

    // isHidden() tells whether the widget itself was hidden, whatever the state of its parent. The
    // length and receipt number fields are hidden yet still hold their texts, as checked above.
    for (int id : {CPrintInfoPage::IDC_LENGTH_ADJUST, CPrintInfoPage::IDC_LENGTH_HINT, CPrintInfoPage::IDC_RECEIPT_NO})
        EXPECT_TRUE(page->GetDlgItem(id)->isHidden()) << id;
    const struct
    {
        int id;
        const char* text;
    } hints[] = {{CPrintInfoPage::IDC_SHOP_HINT, "[请将店名字数控制在16字以内]"},
                 {CPrintInfoPage::IDC_REMARK_HINT, "[备注内容可通过Enter键使文字换行]"},
                 {CPrintInfoPage::IDC_MARGIN_HINT, "[输入正数边距增大，负数缩小]"},
                 {CPrintInfoPage::IDC_OFFSET_HINT, "[输入正数偏差向右，负数向左]"},
                 {CPrintInfoPage::IDC_LENGTH_HINT, "[输入正数纸张长度增加，负数缩小]"}};
    for (const auto& h : hints) {
        EXPECT_EQ(page->GetDlgItemText(h.id), QString::fromUtf8(h.text));
        EXPECT_EQ(page->GetDlgItem(h.id)->palette().color(QPalette::WindowText), QColor(0, 0, 255)) << h.text;
    }
}

TEST_F(PrintInfoPageTest, ShopNameIsAtMostSixteenChineseCharacters)
{
    // The cases fit a limit of 32 units in which a Chinese character counts two and an ASCII
    // letter one. Fifteen Chinese characters and "ab" make 30 + 2 = 32 and pass; with "abc" they
    // make 33 and are refused.
    const struct
    {
        QString name;
        bool accepted;
    } cases[] = {
        {QStringLiteral("店").repeated(16), true},
        {QStringLiteral("店").repeated(17), false},
        {QStringLiteral("a").repeated(32), true},
        {QStringLiteral("a").repeated(33), false},
        {QStringLiteral("店").repeated(15) + QStringLiteral("ab"), true},
        {QStringLiteral("店").repeated(15) + QStringLiteral("abc"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // All cases run in one fixture, so boxes, rows and settings carry over from one to the
        // next. The boxes are emptied here so that exactly one call can be expected, and the
        // stored name is read anew because an accepted case leaves its own name behind.
        boxes.Clear();
        const QString storedBefore = Info("shopName");
        const QString marginBefore = Settings().paperMargin;
        auto page = OpenPage();
        RetypeName(*page, c.name);
        Retype(*page, CPrintInfoPage::IDC_MARGIN, QStringLiteral("5"));
        page->Dispatch(CPrintInfoPage::IDC_SAVE);
        // This must be an ASSERT: first() on an empty list is not allowed, so the test has to stop
        // here if no box was shown.
        ASSERT_EQ(boxes.Calls().size(), 1);
        const MessageBoxCall& call = boxes.Calls().first();
        if (c.accepted) {
            EXPECT_EQ(call.text, "基本信息保存成功！");
            EXPECT_EQ(Info("shopName"), c.name);
            EXPECT_EQ(Settings().handoverShopName, c.name);
            EXPECT_EQ(Settings().paperMargin, "20");
        } else {
            EXPECT_EQ(call.text, "请将店名字数控制在16字以内！");
            EXPECT_EQ(call.caption, "注意");
            EXPECT_EQ(call.type, unsigned(MB_ICONWARNING));
            EXPECT_EQ(Info("shopName"), storedBefore);
            EXPECT_EQ(Info("set5"), QString::number(marginBefore.toInt()));
            EXPECT_EQ(Settings().paperMargin, marginBefore) << "nothing changes";
            EXPECT_NE(Settings().handoverShopName, c.name);
        }
    }
}

TEST_F(PrintInfoPageTest, MillimetresAreStoredAsQuarterMillimetres)
{
    // Each row gives the typed text, the stored quarter millimetres and the text shown on
    // reopening. "-3" is stored as -3 * 4 = -12. Empty text, a lone "-" and "abc" count as 0.
    // "1a2b" loses its letters while being typed, leaving 12 and so 48, whereas the offset keeps
    // "2abc" in the field and only its leading 2 counts, giving 8.
    const struct
    {
        int field;
        const char* typed;
        const char* stored;
        const char* shownAgain;
    } cases[] = {
        {CPrintInfoPage::IDC_MARGIN, "-3", "-12", "-3"},
        {CPrintInfoPage::IDC_MARGIN, "7", "28", "7"},
        {CPrintInfoPage::IDC_MARGIN, "", "0", "0"},
        {CPrintInfoPage::IDC_MARGIN, "-", "0", "0"},
        // The margin takes only digits, "-" and backspace from the keyboard.
        {CPrintInfoPage::IDC_MARGIN, "1a2b", "48", "12"},
        {CPrintInfoPage::IDC_OFFSET, "2abc", "8", "2"},
        {CPrintInfoPage::IDC_OFFSET, "abc", "0", "0"},
        {CPrintInfoPage::IDC_OFFSET, "-5", "-20", "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.field == CPrintInfoPage::IDC_MARGIN ? " margin" : " offset"));
        auto page = OpenPage();
        Retype(*page, c.field, QString::fromUtf8(c.typed));
        if (c.field == CPrintInfoPage::IDC_MARGIN && QByteArray(c.typed) == "1a2b") {
            EXPECT_EQ(page->GetDlgItemText(c.field), "12");
        }
        if (c.field == CPrintInfoPage::IDC_OFFSET) {
            EXPECT_EQ(page->GetDlgItemText(c.field), QString::fromUtf8(c.typed)) << "the offset has no filter";
        }
        page->Dispatch(CPrintInfoPage::IDC_SAVE);
        const char* column = c.field == CPrintInfoPage::IDC_MARGIN ? "set5" : "set6";
        EXPECT_EQ(Info(column), c.stored);
        EXPECT_EQ(c.field == CPrintInfoPage::IDC_MARGIN ? Settings().paperMargin : Settings().printOffset, c.stored);
        // The old page goes first, so the text compared next can only come from a new page filled
        // from Settings().
        page.reset();
        EXPECT_EQ(OpenPage()->GetDlgItemText(c.field), c.shownAgain);
        // The reopening above could be served from memory alone. Start() drops the memory and
        // reads the database, so this second reopening checks the stored column.
        Start();
        EXPECT_EQ(OpenPage()->GetDlgItemText(c.field), c.shownAgain) << "after a restart";
    }
}

TEST_F(PrintInfoPageTest, SaveStoresEveryFieldAndTheNextReceiptAndStartShowThem)
{
    auto page = OpenPage();
    RetypeName(*page, QStringLiteral("鲜果小铺"));
    page->Item<QPlainTextEdit>(CPrintInfoPage::IDC_REMARK)->clear();
    Commit(page->GetDlgItem(CPrintInfoPage::IDC_REMARK), QStringLiteral("多谢惠顾\n欢迎再来"));
    Retype(*page, CPrintInfoPage::IDC_MARGIN, QStringLiteral("2"));
    Retype(*page, CPrintInfoPage::IDC_OFFSET, QStringLiteral("-1"));
    // The field is hidden and can't take the focus for typing, so its text is set directly. Save
    // is still expected to store it.
    page->Item<QLineEdit>(CPrintInfoPage::IDC_LENGTH_ADJUST)->setText(QStringLiteral("15"));
    for (int id : {CPrintInfoPage::IDC_SAVE_ON_PRINT, CPrintInfoPage::IDC_SHOW_PRINT_DONE,
                   CPrintInfoPage::IDC_ASK_PRINT_AGAIN, CPrintInfoPage::IDC_PRINT_UNIT_PRICE})
        page->Item<QCheckBox>(id)->click();
    // The expected states are the opposites of the current settings, because each box was clicked
    // once. They must be worked out before the save: clicks leave Settings() alone, but the save
    // writes the new states there, and negating afterwards would give the old ones.
    const bool saveOnPrint = !Settings().saveOnPrint;
    const bool showPrintDone = !Settings().showPrintDone;
    const bool askPrintAgain = !Settings().askPrintAgain;
    const bool printUnitPrice = !Settings().printUnitPrice;
    page->Dispatch(CPrintInfoPage::IDC_SAVE);

    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls().first().text, "基本信息保存成功！");
    EXPECT_EQ(boxes.Calls().first().caption, "恭喜");
    EXPECT_EQ(boxes.Calls().first().type, unsigned(MB_ICONINFORMATION));
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    EXPECT_EQ(Info("shopName"), "鲜果小铺");
    EXPECT_EQ(Info("remark1"), "多谢惠顾\n欢迎再来");
    EXPECT_EQ(Info("ifSave"), flag(saveOnPrint));
    // The column names don't match their content: remark2 holds the switch for the message after
    // printing, and saler the one for asking to print again. Switches are stored as the texts "1"
    // and "0".
    EXPECT_EQ(Info("remark2"), flag(showPrintDone));
    EXPECT_EQ(Info("saler"), flag(askPrintAgain));
    EXPECT_EQ(Info("showPrice"), flag(printUnitPrice));
    EXPECT_EQ(Info("set5"), "8");
    EXPECT_EQ(Info("set6"), "-4");
    // The length adjustment is kept in the USER_SET row with directLogin=6, while the fields above
    // are in the INFO row.
    EXPECT_EQ(SettingsRow("set7"), "15");
    EXPECT_EQ(Settings().paperLengthAdjust, 15);

    // The next receipt: the new name and remark, narrowed by 2 mm a side and moved left by 1 mm.
    Settings().printUnitPrice = true;
    // The device belongs to the fixture, and the next Print() replaces it, so dc must not be used
    // after another call.
    const RecordingDC& dc = Print();
    const RecordingDC::Text* name = dc.Find(QStringLiteral("鲜果小铺"));
    ASSERT_NE(name, nullptr);
    // The margin is 8 and the offset -4, both in quarter millimetres. The left edge is at 8 + (-4)
    // = 4 units, and the right edge lies 8 - (-4) = 12 units inside the 576 dots. Tx() turns units
    // into whole dots.
    EXPECT_EQ(name->rect.left, Tx(8 - 4));
    EXPECT_EQ(name->rect.right, 576 - Tx(8 + 4));
    EXPECT_NE(dc.Find(QStringLiteral("多谢惠顾")), nullptr);
    EXPECT_NE(dc.Find(QStringLiteral("欢迎再来")), nullptr);
    Settings().printUnitPrice = printUnitPrice;

    // Start() sets showPrintDone to false after loading, so that switch can't be compared below.
    // Its stored value is covered by the remark2 check above.
    Start();
    const AppSettings& s = Settings();
    EXPECT_EQ(s.handoverShopName, "鲜果小铺");
    EXPECT_EQ(s.handoverRemark, "多谢惠顾\n欢迎再来");
    EXPECT_EQ(s.saveOnPrint, saveOnPrint);
    EXPECT_EQ(s.askPrintAgain, askPrintAgain);
    EXPECT_EQ(s.printUnitPrice, printUnitPrice);
    EXPECT_EQ(s.paperMargin, "8");
    EXPECT_EQ(s.printOffset, "-4");
    EXPECT_EQ(s.paperLengthAdjust, 15);
    auto again = OpenPage();
    EXPECT_EQ(again->GetDlgItemText(CPrintInfoPage::IDC_MARGIN), "2");
    EXPECT_EQ(again->GetDlgItemText(CPrintInfoPage::IDC_OFFSET), "-1");
    EXPECT_EQ(again->GetDlgItemText(CPrintInfoPage::IDC_SHOP_NAME), "鲜果小铺");
}

// As the settings window hosts it: a page of its tab control, made a child and created there.
TEST_F(PrintInfoPageTest, WorksAsATabOfTheSettingsWindow)
{
    // The tab control must be declared before the page. Locals are destroyed in reverse order, so
    // the page goes first and leaves its parent; the other way round the parent would delete its
    // child and the unique_ptr would delete it again.
    CSkinTabCtrl tabs;
    auto page = std::make_unique<CPrintInfoPage>();
    tabs.AddPage(QStringLiteral("设置打印信息     "), page.get(), CPrintInfoPage::IDD);
    tabs.CreatePages();
    tabs.resize(700, 420);
    tabs.show();
    EXPECT_FALSE(page->isWindow());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_SHOP_NAME), "我的小店");
    RetypeName(*page, QStringLiteral("鲜果小铺"));
    // Clicks the real button instead of calling Dispatch(), so the connection from the button to
    // the save command is tested as well.
    page->Item<QAbstractButton>(CPrintInfoPage::IDC_SAVE)->click();
    EXPECT_EQ(boxes.Texts(), QStringList{"基本信息保存成功！"});
    EXPECT_EQ(Info("shopName"), "鲜果小铺");
}

TEST_F(PrintInfoPageTest, EnterInTheRemarkMakesANewLine)
{
    auto page = OpenPage();
    auto* remark = page->Item<QPlainTextEdit>(CPrintInfoPage::IDC_REMARK);
    remark->clear();
    remark->setFocus();
    Commit(remark, QStringLiteral("谢谢"));
    // Return is sent as a real key press because a dialog could take it for its default button. It
    // has to reach the remark as a line break instead.
    QTest::keyClick(remark, Qt::Key_Return);
    Commit(remark, QStringLiteral("再见"));
    EXPECT_EQ(remark->toPlainText(), "谢谢\n再见");
    EXPECT_TRUE(boxes.Calls().isEmpty()) << "Enter does not save";
}

TEST_F(PrintInfoPageTest, WithoutTheDatabaseOnlyTheMarginsChange)
{
    auto page = OpenPage();
    const QString shopName = Settings().handoverShopName;
    RetypeName(*page, QStringLiteral("新名字"));
    Retype(*page, CPrintInfoPage::IDC_MARGIN, QStringLiteral("3"));
    Retype(*page, CPrintInfoPage::IDC_OFFSET, QStringLiteral("1"));
    page->Item<QCheckBox>(CPrintInfoPage::IDC_ASK_PRINT_AGAIN)->click();
    const bool askPrintAgain = Settings().askPrintAgain;
    // The data sources are forgotten only after the page is open and edited, so the single message
    // below belongs to the save.
    db::ForgetDataSources();
    page->Dispatch(CPrintInfoPage::IDC_SAVE);
    EXPECT_EQ(boxes.Texts(), QStringList{"不能打开数据库"});
    // Margin and offset change in memory even though the database can't be opened: 3 * 4 = 12 and
    // 1 * 4 = 4. The name and the switches keep their old values.
    EXPECT_EQ(Settings().paperMargin, "12");
    EXPECT_EQ(Settings().printOffset, "4");
    EXPECT_EQ(Settings().handoverShopName, shopName);
    EXPECT_EQ(Settings().askPrintAgain, askPrintAgain);
    // Info() queries the settings file directly, so it still works after the data sources are
    // forgotten.
    EXPECT_EQ(Info("shopName"), "我的小店");
    EXPECT_EQ(Info("set5"), "0");
}

TEST_F(PrintInfoPageTest, ARejectedStatementStoresNothing)
{
    // Save writes to both INFO and USER_SET. Renaming only the second table makes one of its
    // statements fail while the other could succeed, which shows whether the two are stored
    // together or not at all.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("alter table USER_SET rename to USER_SET_GONE"));
    auto page = OpenPage();
    RetypeName(*page, QStringLiteral("新名字"));
    page->Dispatch(CPrintInfoPage::IDC_SAVE);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Calls().first().text.contains(QStringLiteral("USER_SET")))
        << boxes.Texts().join(' ').toStdString();
    EXPECT_EQ(Info("shopName"), "我的小店") << "the shop row is not changed alone";
    EXPECT_EQ(Settings().handoverShopName, "我的小店");
}

TEST_F(PrintInfoPageTest, EachButtonRunsItsDialog)
{
    auto page = OpenPage();
    QStringList titles;
    // The callback is handed each dialog as it runs and answers with Cancel. The titles are
    // collected in click order, so the comparison below also ties each button to its own dialog.
    ModalDriver driver([&](CDialog& d) {
        titles << d.windowTitle();
        return static_cast<int>(IDCANCEL);
    });
    for (int id : {CPrintInfoPage::IDC_NUMBER_FORMAT, CPrintInfoPage::IDC_FONTS, CPrintInfoPage::IDC_TEMPLATE,
                   CPrintInfoPage::IDC_LOGO, CPrintInfoPage::IDC_PRINTERS})
        page->Item<QAbstractButton>(id)->click();
    EXPECT_EQ(titles,
              (QStringList{"设置销售票号格式", "设置打印字体", "选择打印模板", "设置打印图标", "选择打印机设备"}));
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// The old prefix is cut off, the rest is kept as the counter, and the new prefix is put in front:
// "A2212310000125" without "A221231" leaves "0000125". If the number doesn't start with the old
// prefix, its last seven characters are the counter, so "X990000042" becomes "B0000042". An empty
// number yields just the new prefix.
TEST(ReceiptNumber, RebuiltUnderANewPrefix)
{
    const struct
    {
        const char* number;
        const char* oldPrefix;
        const char* newPrefix;
        const char* rebuilt;
    } cases[] = {
        {"0000125", "", "A221231", "A2212310000125"},
        {"A2212310000125", "A221231", "", "0000125"},
        {"A-0000042", "A-", "B-230305", "B-2303050000042"},
        // An eight-digit counter keeps all its digits.
        {"A12345678", "A", "B", "B12345678"},
        // A number an administrator typed without the prefix: its last seven characters.
        {"X990000042", "A", "B", "B0000042"},
        {"", "", "A", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RebuildReceiptNumber(c.number, c.oldPrefix, c.newPrefix), c.rebuilt) << c.number;
}

// Fixes the dialog's date at 31 December 2022, so the date part of a prefix is "221231" on
// whatever day the tests run. The base class destructor lifts this again.
class NumberFormatTest : public PrintInfoPageTest
{
protected:
    NumberFormatTest() { CNumberFormatDialog::SetTodayForTests(QDate(2022, 12, 31)); }
};

TEST_F(NumberFormatTest, CustomAndDatePrefixOnTheLastDayOf2022)
{
    Settings().handoverReceiptNo = QStringLiteral("0000125");
    auto page = OpenPage();
    bool ended = false;
    ModalDriver driver([&](CDialog& d) {
        EXPECT_EQ(d.windowTitle(), "设置销售票号格式");
        EXPECT_EQ(d.GetDlgItemText(CNumberFormatDialog::IDC_DATE), "221231");
        auto* prefix = d.Item<QLineEdit>(CNumberFormatDialog::IDC_PREFIX);
        EXPECT_TRUE(prefix->isReadOnly());
        // The prefix field is read-only until its switch is on, so the click has to come before
        // the typing.
        d.Item<QCheckBox>(CNumberFormatDialog::IDC_PREFIX_ON)->click();
        EXPECT_FALSE(prefix->isReadOnly());
        prefix->setFocus();
        TypeKeys(prefix, QStringLiteral("A"));
        d.Item<QCheckBox>(CNumberFormatDialog::IDC_DATE_ON)->click();
        d.Dispatch(IDOK);
        // Records that OK itself closed the dialog. The IDCANCEL returned afterwards must not undo
        // what OK has already applied, as the checks after the dialog show.
        ended = d.IsEnded();
        return static_cast<int>(IDCANCEL);
    });
    page->Dispatch(CPrintInfoPage::IDC_NUMBER_FORMAT);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(Settings().receiptPrefix, "A221231");
    EXPECT_EQ(Settings().handoverReceiptNo, "A2212310000125");
    EXPECT_EQ(page->GetDlgItemText(CPrintInfoPage::IDC_RECEIPT_NO), "A2212310000125");
    // The row keeps the two switches and the custom text, not the finished prefix "A221231",
    // because the date part has to be built anew at each start.
    EXPECT_EQ(LoginRow("set1"), "1");
    EXPECT_EQ(LoginRow("set2"), "1");
    EXPECT_EQ(LoginRow("set3"), "A");

    const RecordingDC& dc = Print();
    EXPECT_NE(dc.Find(QStringLiteral("单号:A2212310000125")), nullptr) << "the next receipt shows it";

    // The next start builds the prefix from the same columns with the date of that day.
    Start();
    // The fixed date is still set at this point, but it applies to the dialog only. Start-up is
    // expected to use the real current date.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(Settings().receiptPrefix,
              QStringLiteral("A") + ReceiptDateText(today.year(), today.month(), today.day()));
}

TEST_F(NumberFormatTest, PrefixFromTheTwoSwitches)
{
    // The typed text goes to set3 even when its switch is off and it adds nothing to the prefix.
    // With both switches off the number is the bare counter. The last case has a quote in the
    // text, which must reach the database unchanged.
    const struct
    {
        bool custom;
        bool date;
        QString text;
        QString prefix;
    } cases[] = {
        {true, false, QStringLiteral("A-"), QStringLiteral("A-")},
        {false, true, QStringLiteral("A-"), QStringLiteral("221231")},
        {false, false, QStringLiteral("A-"), QString()},
        {true, true, QStringLiteral("店'1"), QStringLiteral("店'1221231")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        // The previous case left its own format in the row, so each case starts from a cleared
        // one.
        TestFolder::Exec(folder.SettingsFile(),
                         QStringLiteral("update USER_SET set set1='0', set2='0', set3='' where id=1"));
        // Number and prefix have to match here: "OLD" is cut from "OLD0000042", and 0000042 moves
        // on to the new prefix.
        Settings().receiptPrefix = QStringLiteral("OLD");
        Settings().handoverReceiptNo = QStringLiteral("OLD0000042");
        auto page = OpenPage();
        ModalDriver driver([&](CDialog& d) {
            d.CheckDlgButton(CNumberFormatDialog::IDC_PREFIX_ON, c.custom);
            d.CheckDlgButton(CNumberFormatDialog::IDC_DATE_ON, c.date);
            d.Item<QLineEdit>(CNumberFormatDialog::IDC_PREFIX)->clear();
            Commit(d.GetDlgItem(CNumberFormatDialog::IDC_PREFIX), c.text);
            d.Dispatch(IDOK);
            return static_cast<int>(IDOK);
        });
        page->Dispatch(CPrintInfoPage::IDC_NUMBER_FORMAT);
        EXPECT_EQ(Settings().receiptPrefix, c.prefix);
        EXPECT_EQ(Settings().handoverReceiptNo, c.prefix + QStringLiteral("0000042"));
        EXPECT_EQ(LoginRow("set1"), c.custom ? "1" : "0");
        EXPECT_EQ(LoginRow("set2"), c.date ? "1" : "0");
        EXPECT_EQ(LoginRow("set3"), c.text);
    }
}

TEST_F(NumberFormatTest, OpensWithTheStoredFormatAndCancelChangesNothing)
{
    // The dialog takes its switches and text from this row. Settings() holds only the finished
    // prefix and the number, and both are set to agree with the row.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("update USER_SET set set1='1', set2='0', set3='NO-' where id=1"));
    Settings().receiptPrefix = QStringLiteral("NO-");
    Settings().handoverReceiptNo = QStringLiteral("NO-0000007");
    auto page = OpenPage();
    ModalDriver driver([&](CDialog& d) {
        EXPECT_TRUE(d.IsDlgButtonChecked(CNumberFormatDialog::IDC_PREFIX_ON));
        EXPECT_FALSE(d.IsDlgButtonChecked(CNumberFormatDialog::IDC_DATE_ON));
        EXPECT_EQ(d.GetDlgItemText(CNumberFormatDialog::IDC_PREFIX), "NO-");
        EXPECT_FALSE(d.Item<QLineEdit>(CNumberFormatDialog::IDC_PREFIX)->isReadOnly());
        // Changes a switch before cancelling, so that there is something to discard; set2 must
        // still be "0" afterwards.
        d.CheckDlgButton(CNumberFormatDialog::IDC_DATE_ON, true);
        d.Dispatch(IDCANCEL);
        return static_cast<int>(IDCANCEL);
    });
    page->Dispatch(CPrintInfoPage::IDC_NUMBER_FORMAT);
    EXPECT_EQ(Settings().receiptPrefix, "NO-");
    EXPECT_EQ(Settings().handoverReceiptNo, "NO-0000007");
    EXPECT_EQ(LoginRow("set2"), "0");
}

TEST_F(NumberFormatTest, WithoutTheDatabaseThePrefixStillChanges)
{
    db::ForgetDataSources();
    Settings().handoverReceiptNo = QStringLiteral("0000125");
    auto page = OpenPage();
    // Starts as true so that the false expected below can only come from the callback, after OK
    // failed to close the dialog.
    bool ended = true;
    ModalDriver driver([&](CDialog& d) {
        EXPECT_FALSE(d.IsDlgButtonChecked(CNumberFormatDialog::IDC_PREFIX_ON));
        EXPECT_EQ(d.GetDlgItemText(CNumberFormatDialog::IDC_PREFIX), "");
        d.CheckDlgButton(CNumberFormatDialog::IDC_DATE_ON, true);
        d.Dispatch(IDOK);
        ended = d.IsEnded();
        return static_cast<int>(IDCANCEL);
    });
    page->Dispatch(CPrintInfoPage::IDC_NUMBER_FORMAT);
    // One message comes from reading the stored format when the dialog opens, the other from
    // trying to store it on OK.
    EXPECT_EQ(boxes.Texts(), (QStringList{"不能打开数据库", "不能打开数据库"}));
    EXPECT_FALSE(ended) << "the dialog stays open for another try or Cancel";
    // The new prefix is in force in memory although nothing was stored and the dialog is still
    // open. The number follows it: "221231" and "0000125".
    EXPECT_EQ(Settings().receiptPrefix, "221231");
    EXPECT_EQ(Settings().handoverReceiptNo, "2212310000125");
}

} // namespace
