/*
 * Covers the way settings travel between the database and the global working copy. LoadSettings()
 * reads two rows of USER_SET, the login row with id=1 and the settings row marked by
 * directLogin=6, and creates the latter if it is absent. LoadShopInfo() reads the INFO row through
 * a database the caller has opened, and splits it between the working copy and the fields of a
 * window. Store() goes the other way and writes several rows as one unit. The tests change columns
 * by SQL, load, and compare; ResetSettings() in between proves that a value came from the table.
 */
#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/print/Printers.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// The assignments are pasted in as SQL, so text values bring their own quotes. An update that
// matches no row is not an error: the row with id=1 has to exist.
void SetLoginRow(const TestFolder& f, const QString& assignments)
{
    TestFolder::Exec(f.SettingsFile(), QStringLiteral("update USER_SET set %1 where id=1").arg(assignments));
}

// Formats the current date with the program's own function, so the tests don't depend on the form
// of the date.
QString Today()
{
    const QDate d = QDate::currentDate();
    return ReceiptDateText(d.year(), d.month(), d.day());
}

} // namespace

TEST(LoadSettings, LoginRowRules)
{
    // The receipt prefix has two parts with a switch each: set1='1' adds the text of set3,
    // set2='1' adds the date after it. With set3='A-' the four combinations give "A-" plus the
    // date, the date alone, "A-" alone, and nothing.
    const struct
    {
        const char* assignments;
        std::function<void(const AppSettings&)> check;
    } cases[] = {
        {"set1='1', set3='A-', set2='1'",
         [](const AppSettings& s) { EXPECT_EQ(s.receiptPrefix, QStringLiteral("A-") + Today()); }},
        {"set1='0', set3='A-', set2='1'", [](const AppSettings& s) { EXPECT_EQ(s.receiptPrefix, Today()); }},
        {"set1='1', set3='A-', set2='0'",
         [](const AppSettings& s) { EXPECT_EQ(s.receiptPrefix, QStringLiteral("A-")); }},
        {"set1='0', set2='0'", [](const AppSettings& s) { EXPECT_EQ(s.receiptPrefix, QString()); }},
        // Empty font columns keep the defaults; a size that is not a number becomes 0.
        {"set6='', set7='abc', set8='宋体', set9='', set10='20'",
         [](const AppSettings& s) {
             EXPECT_EQ(s.shopFontFace, QStringLiteral("黑体"));
             // Empty and unreadable sizes part ways: set9='' leaves the default 21, while
             // set7='abc' replaces the default 23 by 0.
             EXPECT_EQ(s.shopFontSize, 0);
             EXPECT_EQ(s.bodyFontFace, QStringLiteral("宋体"));
             EXPECT_EQ(s.bodyFontSize, 21);
             EXPECT_EQ(s.lineSpacing, 20);
         }},
        {"userName='小王', userPower='普通用户', directLogin=1, set4='1', set5='微信'",
         [](const AppSettings& s) {
             EXPECT_EQ(s.currentUserName, QStringLiteral("小王"));
             EXPECT_EQ(s.currentUserPower, QStringLiteral("普通用户"));
             EXPECT_EQ(s.directLogin, 1);
             // The text "1" switches the field on; the last case shows that another non-empty
             // text, "yes", does not.
             EXPECT_TRUE(s.paymentFieldOn);
             EXPECT_EQ(s.lastPaymentMethod, QStringLiteral("微信"));
         }},
        {"set4='yes'", [](const AppSettings& s) { EXPECT_FALSE(s.paymentFieldOn); }},
    };
    for (const auto& c : cases) {
        // A folder for each case keeps the columns set by one from reaching the next.
        TestFolder folder;
        SetLoginRow(folder, QString::fromUtf8(c.assignments));
        const int direct = LoadSettings();
        SCOPED_TRACE(c.assignments);
        // The return value is the directLogin of the login row, the same number the working copy
        // gets.
        EXPECT_EQ(direct, Settings().directLogin);
        c.check(Settings());
    }
}

TEST(LoadSettings, SettingsRowIsCreatedOnceAndRead)
{
    TestFolder folder;
    EXPECT_EQ(LoadSettings(), 0);
    // A second start must find the row made by the first; a second insert would show up as two
    // rows in the query below.
    LoadSettings();
    const QStringList rows =
        TestFolder::Query(folder.SettingsFile(), QStringLiteral("select directLogin, set1, set3 from USER_SET "
                                                                "where directLogin=6"));
    // directLogin is a real column, hence "6.0"; the other two columns are blank in a new row.
    ASSERT_EQ(rows, QStringList{QStringLiteral("6.0||")});
    const AppSettings& s = Settings();
    EXPECT_EQ(s.receiptLanguage, 0);
    EXPECT_TRUE(s.showProductCode); // empty set3 shows the codes: only "0" hides them
    EXPECT_EQ(s.receiptTemplate, 0);
    EXPECT_EQ(s.secondPrinterName, QString()) << "the default printer, asked for when first printed on";
    EXPECT_FALSE(s.secondPrinterOn);

    // Both cases update the same row, so the second still has set1, set2 and the rest from the
    // first. It checks just the two columns it changes: set4='2' falls back to template 0, and
    // set3='x' shows the codes because it is not "0".
    const struct
    {
        const char* assignments;
        std::function<void(const AppSettings&)> check;
    } cases[] = {
        {"set1='1', set2='1', set3='0', set4='1', set5='厨房', set6='1', set7='-12'",
         [](const AppSettings& loaded) {
             EXPECT_EQ(loaded.receiptLanguage, 1);
             EXPECT_TRUE(loaded.phoneFieldOn);
             EXPECT_FALSE(loaded.showProductCode);
             EXPECT_EQ(loaded.receiptTemplate, 1);
             EXPECT_EQ(loaded.secondPrinterName, QStringLiteral("厨房"));
             EXPECT_TRUE(loaded.secondPrinterOn);
             EXPECT_EQ(loaded.paperLengthAdjust, -12);
         }},
        {"set4='2', set3='x'",
         [](const AppSettings& loaded) {
             EXPECT_EQ(loaded.receiptTemplate, 0);
             EXPECT_TRUE(loaded.showProductCode);
         }},
    };
    for (const auto& c : cases) {
        // Without this, a field the load skipped could keep the value of the previous load and
        // pass.
        ResetSettings();
        TestFolder::Exec(
            folder.SettingsFile(),
            QStringLiteral("update USER_SET set %1 where directLogin=6").arg(QString::fromUtf8(c.assignments)));
        LoadSettings();
        SCOPED_TRACE(c.assignments);
        c.check(Settings());
    }

    // Deleting the settings row brings it back on the next start.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from USER_SET where directLogin=6"));
    LoadSettings();
    // Counting, rather than reading the row, also catches a row inserted twice.
    EXPECT_EQ(
        TestFolder::Query(folder.SettingsFile(), QStringLiteral("select count(*) from USER_SET where directLogin=6")),
        QStringList{QStringLiteral("1")});
}

TEST(LoadSettings, MissingLoginRowKeepsDefaultsAndInsertsNothingForIt)
{
    TestFolder folder;
    // Removes both the login row and the settings row. The load may put back the second, but that
    // one must not end up with id=1, or the next start would take it for the login row.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from USER_SET"));
    EXPECT_EQ(LoadSettings(), 0);
    EXPECT_EQ(Settings().currentUserName, QString());
    EXPECT_EQ(Settings().shopFontSize, 23);
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select count(*) from USER_SET where id=1")),
              QStringList{QStringLiteral("0")});
}

TEST(LoadSettings, UnopenableDatabaseReportsAndKeepsDefaults)
{
    // nullptr: no file at all.
    for (const char* content : {static_cast<const char*>(nullptr), "",
                                "this is not a database, just some bytes of text that fill a page ........"}) {
        TestFolder folder;
        // The folder comes with a working database, which has to go before the broken content
        // takes its place.
        QFile::remove(folder.SettingsFile());
        if (content) {
            // Closed at the end of this block, so the bytes are on disk before LoadSettings()
            // tries to open the file.
            QFile f(folder.SettingsFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // A new recorder for each content: exactly one message is expected from each load.
        MessageBoxes boxes;
        EXPECT_EQ(LoadSettings(), 0);
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")}) << (content ? content : "no file");
        EXPECT_EQ(Settings().shopFontFace, QStringLiteral("黑体"));
        EXPECT_EQ(Settings().currentUserName, QString());
        // Opening an SQLite database can create a missing file, so its absence afterwards is
        // checked as well.
        EXPECT_EQ(QFile::exists(folder.SettingsFile()), content != nullptr); // nothing created
        if (content) {
            EXPECT_EQ(QFile(folder.SettingsFile()).size(), qstrlen(content)); // nor written
        }
    }
}

namespace {

// Stands in for the sale window's fields.
struct FakeSaleFields : ShopInfoTarget
{
    QString shopName;
    QString defaultRemark;
    // An int instead of a bool gives three states: -1 means the setter was never called, 0 and 1
    // are the value passed. A check for 0 therefore fails if the load forgot the field.
    int discount = -1;
    int customer = -1;
    int received = -1;
    // Counts the calls, so both a missing and a repeated push are noticed.
    int pushes = 0;
    void SetShopName(const QString& n) override { shopName = n; }
    void SetDefaultRemark(const QString& r) override { defaultRemark = r; }
    void SetDiscountOn(bool on) override { discount = on; }
    void SetCustomerOn(bool on) override { customer = on; }
    void SetReceivedOn(bool on) override { received = on; }
    void PushFields() override { ++pushes; }
};

} // namespace

TEST(LoadShopInfo, InfoRowRules)
{
    // The shop name, the remark and the three field switches go to the window; the other columns
    // end up in the working copy. In the first case char(13,10) is evaluated by the database, so
    // the remark holds a real line break, "\r\n".
    const struct
    {
        const char* assignments;
        std::function<void(const AppSettings&, const FakeSaleFields&)> check;
    } cases[] = {
        {"shopName='老王杂货', remark1='谢谢' || char(13,10) || '再见', ifSave='1', set3='1', set9='1', set10='1'",
         [](const AppSettings& s, const FakeSaleFields& w) {
             EXPECT_EQ(w.shopName, QStringLiteral("老王杂货"));
             EXPECT_EQ(w.defaultRemark, QStringLiteral("谢谢\r\n再见"));
             EXPECT_TRUE(s.saveOnPrint);
             EXPECT_EQ(w.discount, 1);
             EXPECT_EQ(w.customer, 1);
             EXPECT_EQ(w.received, 1);
         }},
        // Neither "0" nor "1" leaves saving on print as it was (off).
        {"ifSave='2', set3='0', set9='', set10='x'",
         [](const AppSettings& s, const FakeSaleFields& w) {
             EXPECT_FALSE(s.saveOnPrint);
             // These three are on for "1" alone: "0", empty text and "x" all give 0.
             EXPECT_EQ(w.discount, 0);
             EXPECT_EQ(w.customer, 0);
             EXPECT_EQ(w.received, 0);
         }},
        {"remark2='0', saler='1', showPrice='1', set2='1', set8='0'",
         [](const AppSettings& s, const FakeSaleFields&) {
             // The switches fall into two groups. remark2 and set8 are off for "0" only, so the
             // empty text of the next case turns them on; saler, showPrice and set2 need "1", so
             // empty, "0" and "2" leave them off.
             EXPECT_FALSE(s.showPrintDone);
             EXPECT_TRUE(s.askPrintAgain);
             EXPECT_TRUE(s.printUnitPrice);
             EXPECT_TRUE(s.printLogo);
             EXPECT_FALSE(s.rememberProducts);
         }},
        {"remark2='', saler='0', showPrice='', set2='2', set8='', set4='', set5='', set6=NULL, set7=''",
         [](const AppSettings& s, const FakeSaleFields&) {
             EXPECT_TRUE(s.showPrintDone);
             EXPECT_FALSE(s.askPrintAgain);
             EXPECT_FALSE(s.printUnitPrice);
             EXPECT_FALSE(s.printLogo);
             EXPECT_TRUE(s.rememberProducts);
             EXPECT_EQ(s.printerName, QString()) << "the default printer, asked for when first printed on";
             // The margin and the offsets are kept as text. Empty columns and the NULL in set6
             // become "0", while a filled one is taken over as it stands, such as "-4".
             EXPECT_EQ(s.paperMargin, QStringLiteral("0"));
             EXPECT_EQ(s.printOffset, QStringLiteral("0"));
             EXPECT_EQ(s.logoOffset, QStringLiteral("0"));
         }},
        {"set4='收银台', set5='8', set6='-4', set7='12'",
         [](const AppSettings& s, const FakeSaleFields&) {
             EXPECT_EQ(s.printerName, QStringLiteral("收银台"));
             EXPECT_EQ(s.paperMargin, QStringLiteral("8"));
             EXPECT_EQ(s.printOffset, QStringLiteral("-4"));
             EXPECT_EQ(s.logoOffset, QStringLiteral("12"));
         }},
    };
    for (const auto& c : cases) {
        TestFolder folder;
        TestFolder::Exec(folder.SettingsFile(),
                         QStringLiteral("update INFO set %1 where id='1'").arg(QString::fromUtf8(c.assignments)));
        // Declared after the folder, so it is destroyed, and the database let go, before the
        // folder is.
        CDatabase settings;
        ASSERT_TRUE(data::OpenSettings(settings));
        FakeSaleFields window;
        LoadShopInfo(window, settings);
        SCOPED_TRACE(c.assignments);
        // The fields must be pushed to the window once for a whole load, not once for each setter.
        EXPECT_EQ(window.pushes, 1);
        c.check(Settings(), window);
    }
}

namespace {

// The first row of the result as text, or an empty string if there is none.
QString Stored(const TestFolder& f, const QString& select)
{
    return TestFolder::Query(f.SettingsFile(), select).value(0);
}

} // namespace

// One action's values go to their three rows and to the working copy, and what is written is read
// back the same at the next start.
TEST(SettingsStore, WritesEachRowAndTheWorkingCopyAndTheNextStartReadsThemBack)
{
    TestFolder folder;
    // Also creates the settings row with directLogin=6, which the second printer and paper length
    // values are written to.
    LoadSettings();
    using namespace settings;
    // The keys decide the row: the printer name goes to INFO, the second printer and the paper
    // length to the settings row, the font and the payment method to the login row.
    ASSERT_TRUE(Store(nullptr, {{kPrinterName, QStringLiteral("收银台"), Cache::BeforeSave},
                                {kSecondPrinterName, QStringLiteral("厨房")},
                                {kSecondPrinterOn, true},
                                {kBodyFontFace, QStringLiteral("宋体")},
                                {kLastPaymentMethod, QStringLiteral("微信")},
                                {kPaperLengthAdjust, -12}}));
    EXPECT_EQ(Settings().printerName, QStringLiteral("收银台"));
    EXPECT_EQ(Settings().secondPrinterName, QStringLiteral("厨房"));
    EXPECT_TRUE(Settings().secondPrinterOn);
    EXPECT_EQ(Settings().paperLengthAdjust, -12);
    // Kept by the table alone: the working copy does not follow it.
    EXPECT_EQ(Settings().lastPaymentMethod, QString());

    EXPECT_EQ(Stored(folder, QStringLiteral("select set4 from INFO")), QStringLiteral("收银台"));
    // In SQL a NULL in any part makes the whole joined text NULL, so this one comparison covers
    // all three columns.
    EXPECT_EQ(
        Stored(folder, QStringLiteral("select set5 || '|' || set6 || '|' || set7 from USER_SET where directLogin=6")),
        QStringLiteral("厨房|1|-12"));
    EXPECT_EQ(Stored(folder, QStringLiteral("select set8 || '|' || set5 from USER_SET where id=1")),
              QStringLiteral("宋体|微信"));

    // Empties the working copy first, so the values below can only have come from the tables. The
    // payment method, which Store() left out of the working copy, arrives now.
    ResetSettings();
    LoadSettings();
    EXPECT_EQ(Settings().bodyFontFace, QStringLiteral("宋体"));
    EXPECT_EQ(Settings().secondPrinterName, QStringLiteral("厨房"));
    EXPECT_EQ(Settings().lastPaymentMethod, QStringLiteral("微信"));
    EXPECT_EQ(Settings().paperLengthAdjust, -12);
}

// A row the database refuses leaves every row and the fields set after the save as they were; the
// fields taken for this run before the save keep their new values.
TEST(SettingsStore, ARefusedRowUndoesTheOthers)
{
    TestFolder folder;
    LoadSettings();
    // From here on SQLite aborts each update of INFO, while USER_SET can still be written. That
    // makes a save fail in one row with the other one accepted.
    TestFolder::Exec(
        folder.SettingsFile(),
        QStringLiteral("create trigger refuse before update on INFO begin select raise(abort, 'full'); end"));
    const QString before =
        Stored(folder, QStringLiteral("select set1 || '|' || set4 from USER_SET where directLogin=6"));
    using namespace settings;
    // The language and template belong to USER_SET, the margin and logo to INFO. The refusal in
    // INFO must take the USER_SET changes back too, and it comes out as an exception rather than
    // as false.
    EXPECT_THROW(Store(nullptr, {{kReceiptLanguage, 1},
                                 {kReceiptTemplate, 1},
                                 {kPaperMargin, QStringLiteral("8"), Cache::BeforeSave},
                                 {kPrintLogo, true}}),
                 CDBException);
    EXPECT_EQ(Stored(folder, QStringLiteral("select set1 || '|' || set4 from USER_SET where directLogin=6")), before);
    // Fields without Cache::BeforeSave follow the save, so a failed one leaves them at their
    // loaded values.
    EXPECT_EQ(Settings().receiptLanguage, 0);
    EXPECT_EQ(Settings().receiptTemplate, 0);
    EXPECT_FALSE(Settings().printLogo);
    EXPECT_EQ(Settings().paperMargin, QStringLiteral("8"));

    // With the file gone the save fails earlier, at opening: Store() then reports it in a message
    // and returns false instead of throwing. The rule for the working copy is the same, so the
    // offset is taken and the unit price is not.
    QFile::remove(folder.SettingsFile());
    MessageBoxes boxes;
    EXPECT_FALSE(Store(nullptr, {{kPrintOffset, QStringLiteral("4"), Cache::BeforeSave}, {kPrintUnitPrice, true}}));
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
    EXPECT_EQ(Settings().printOffset, QStringLiteral("4"));
    EXPECT_FALSE(Settings().printUnitPrice);
}
