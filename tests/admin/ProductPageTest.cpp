/*
 * Drives the product page and its modal add/modify dialog by dispatching their commands, and
 * compares three results: the rows the list shows, the rows the PRODUCT_NAME table holds, and the
 * message boxes raised. Tests usually seed the table before the page is created, because the list
 * is filled from it then. A driver object has to exist before the command that opens a dialog is
 * dispatched, as it fills the dialog and closes it from within. The last test needs neither page
 * nor database and checks how a product text is split into code and name and joined again.
 */
#include "admin/ProductPage.h"
#include "admin/ProductDialog.h"
#include "admin/ProductSheet.h"
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Money.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Gives each test its own folder and message box recorder and signs in an administrator. The
// rights have to be in the settings before a page is created; the test for an ordinary user
// therefore overrides them first.
struct ProductPageFixture : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;

    ProductPageFixture()
    {
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }

    // Reads the table itself, not the page, so a test can tell a stored change from one that is
    // only shown. The order is by productId, the order of insertion, while a freshly filled list
    // is sorted by product text; the two can differ.
    QStringList Products() const
    {
        return TestFolder::Query(folder.SettingsFile(),
                                 QStringLiteral("select items, price from PRODUCT_NAME order by productId"));
    }
    // Takes rows written as "text|price", for example "A01-可乐|2.5"; both parts must be present,
    // since the second is read without a check. Writing by SQL goes around the dialog's checks,
    // which is how a price the dialog would refuse can get into the table.
    void Seed(const QStringList& rows)
    {
        for (const QString& row : rows) {
            const QStringList cells = row.split(QLatin1Char('|'));
            TestFolder::Exec(
                folder.SettingsFile(),
                QStringLiteral("insert into PRODUCT_NAME (items, price) values ('%1', '%2')").arg(cells[0], cells[1]));
        }
    }
    // Joins the three columns of every shown row, so the row numbering is compared as well:
    // "1|B02-雪碧|3".
    static QStringList Rows(const CSortListCtrl* list)
    {
        QStringList rows;
        for (int r = 0; r < list->GetItemCount(); ++r)
            rows << QStringList{list->GetItemText(r, 0), list->GetItemText(r, 1), list->GetItemText(r, 2)}.join(
                QLatin1Char('|'));
        return rows;
    }
    // Makes exactly the given rows the selection. The selection mark is kept apart from the
    // selected state, so it is set too: to the first given row, or to -1 when nothing is selected.
    static void Select(CSortListCtrl* list, const QList<int>& rows)
    {
        // Index -1 addresses all rows at once. Without this, rows selected by an earlier step
        // would stay selected beside the new ones.
        list->SetItemState(-1, 0, LVIS_SELECTED);
        for (int r : rows)
            list->SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
        list->SetSelectionMark(rows.isEmpty() ? -1 : rows.first());
    }
};

// What a product dialog run saw and did.
struct DialogRun
{
    // The five texts are taken as the dialog opened, before the driver writes into its fields.
    QString title;
    QString okText;
    QString code;
    QString name;
    QString price;
    // Stays false when OK was refused and the dialog is still open; the result means something
    // only when this is true.
    bool ended = false;
    int result = 0;
};

// Fills the product dialog (a null text leaves a field as it opened) and presses its OK button.
ModalDriver ProductDriver(const char* code, const char* name, const char* price, DialogRun* run)
{
    // Captures by value because the lambda runs long after this function has returned. Only the
    // pointers are copied, so the DialogRun and the texts must outlive the driver.
    return ModalDriver([=](CDialog& d) {
        run->title = d.windowTitle();
        run->okText = d.GetDlgItemText(IDOK);
        run->code = d.GetDlgItemText(CProductDialog::IDC_CODE);
        run->name = d.GetDlgItemText(CProductDialog::IDC_NAME);
        run->price = d.GetDlgItemText(CProductDialog::IDC_PRICE);
        // Null and "" differ here: null keeps what the dialog loaded, while "" empties the field,
        // which is how a test removes a product's code.
        if (code)
            d.SetDlgItemText(CProductDialog::IDC_CODE, QString::fromUtf8(code));
        if (name)
            d.SetDlgItemText(CProductDialog::IDC_NAME, QString::fromUtf8(name));
        if (price)
            d.SetDlgItemText(CProductDialog::IDC_PRICE, QString::fromUtf8(price));
        d.Dispatch(IDOK);
        // Read right after OK, while the dialog object still exists.
        run->ended = d.IsEnded();
        run->result = d.Result();
        // Lets a dialog that refused OK go away, so the command that opened it can return. An
        // entry OK accepted is still stored and listed, although the same value is returned then.
        return static_cast<int>(IDCANCEL);
    });
}

} // namespace

// The cases build on each other: "A01-可乐" is refused the second time because the second case
// stored it. The comparison is on the joined text, so "可乐" without a code is a different product,
// and a code alone does not make up for an empty name.
TEST_F(ProductPageFixture, AddingProducts)
{
    Seed({QStringLiteral("B02-雪碧|3")});
    CProductPage page;
    page.Create();
    CSortListCtrl* list = page.List();
    EXPECT_EQ(list->GetColumnHeading(0), QStringLiteral("序号"));
    EXPECT_EQ(list->GetColumnWidth(1), 123);
    ASSERT_EQ(Rows(list), QStringList{QStringLiteral("1|B02-雪碧|3")});

    const struct
    {
        const char* code;
        const char* name;
        const char* price;
        const char* message; // nullptr: added
    } cases[] = {
        {"A01", "", "3", "名称不能为空!"},   {"A01", "可乐", "2.50", nullptr},
        {"", "可乐", "2", nullptr}, // no code: another product text
        {"A01", "可乐", "9", "此项已存在!"}, {"", "O'Neil [特价] \"大\"", "1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must see only its own boxes, since the recorder keeps collecting across
        // dispatches.
        boxes.Clear();
        DialogRun run;
        auto driver = ProductDriver(c.code, c.name, c.price, &run);
        page.Dispatch(CProductPage::IDC_ADD);
        EXPECT_EQ(run.title, QStringLiteral("添加名称"));
        EXPECT_EQ(run.okText, QStringLiteral("添加(&A)"));
        if (c.message) {
            EXPECT_EQ(boxes.Texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(boxes.Calls().value(0).caption, QStringLiteral("注意"));
            EXPECT_FALSE(run.ended);
        } else {
            EXPECT_TRUE(boxes.Calls().isEmpty());
            EXPECT_EQ(run.result, static_cast<int>(IDOK));
            // Appended at the end, not sorted in, and the only row selected.
            const int last = list->GetItemCount() - 1;
            // Numbering goes on from the rows present: the seeded row is 1, so the first accepted
            // product sits at index 1 and shows "2".
            EXPECT_EQ(list->GetItemText(last, 0), QString::number(last + 1));
            // The price keeps its typed form, "2.50" and not "2.5".
            EXPECT_EQ(list->GetItemText(last, 2), QString::fromUtf8(c.price));
            EXPECT_EQ(list->GetSelectionMark(), last);
            EXPECT_EQ(list->GetSelectedCount(), 1);
        }
    }
    EXPECT_EQ(Products(), (QStringList{QStringLiteral("B02-雪碧|3"), QStringLiteral("A01-可乐|2.50"),
                                       QStringLiteral("可乐|2"), QStringLiteral("O'Neil [特价] \"大\"|1")}));
    // The next filling sorts by the product text.
    page.FillList();
    // "A01-可乐" was added after "B02-雪碧" and stood below it until this refill.
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("A01-可乐"));
    EXPECT_EQ(list->GetItemText(1, 1), QStringLiteral("B02-雪碧"));
}

// The price a product hands the sale window is a number the sale takes, whether typed, pasted
// or committed by an input method; a refused one stores nothing and says why.
TEST_F(ProductPageFixture, PricesASaleWouldRefuseAreNotStored)
{
    // The old price is not a number, so it could not have been entered through the dialog.
    Seed({QStringLiteral("旧品|超出范围")});
    CProductPage page;
    page.Create();
    // There are two kinds of refusal. "1e400" and "99999999999" read as numbers but are too large;
    // "1.2.3", "5-" and "nan" do not count as numbers at all.
    const QString noNumber = text::NoNumberText(QStringLiteral("单价"));
    const struct
    {
        const char* name;
        const char* price;
        QString message; // empty: stored
        // Null means refused, while "" is a price stored empty. Accepted text loses its outer
        // spaces and grouping commas but keeps its decimals: " 1,234.50 " becomes "1234.50".
        const char* stored;
    } cases[] = {
        {"贵", "99999999999", text::NumberRefusedText(), nullptr},
        {"大", "1e400", text::NumberRefusedText(), nullptr},
        {"点", "1.2.3", noNumber, nullptr},
        {"减", "5-", noNumber, nullptr},
        {"非", "nan", noNumber, nullptr},
        {"超", "超出范围", noNumber, nullptr},
        {"整", " 1,234.50 ", QString(), "1234.50"},
        {"限", "10000000000", QString(), "10000000000"},
        {"空", "", QString(), ""},
    };
    // Grows in the order of the cases, which matches the productId order the table is read in.
    QStringList want{QStringLiteral("旧品|超出范围")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        boxes.Clear();
        DialogRun run;
        auto driver = ProductDriver("", c.name, c.price, &run);
        page.Dispatch(CProductPage::IDC_ADD);
        if (c.stored) {
            EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
            want << QString::fromUtf8(c.name) + QLatin1Char('|') + QString::fromUtf8(c.stored);
        } else {
            EXPECT_EQ(boxes.Texts(), QStringList{c.message});
            EXPECT_FALSE(run.ended);
        }
    }
    EXPECT_EQ(Products(), want);
    // A stored price left as it was does not stop a change of name.
    Select(page.List(), {0});
    // Row 0 is still the seeded product, because additions go to the end of the list.
    boxes.Clear();
    DialogRun run;
    // The null price leaves "超出范围" in its field, so only the name differs from what was loaded.
    auto driver = ProductDriver(nullptr, "新名", nullptr, &run);
    page.Dispatch(CProductPage::IDC_MODIFY);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(Products().value(0), QStringLiteral("新名|超出范围"));
}

// One recorder and one DialogRun serve all the steps, so their order matters; every driver lives
// in its own block and is gone before the next is made.
TEST_F(ProductPageFixture, ModifyingProducts)
{
    Seed({QStringLiteral("A01-可乐|2.5"), QStringLiteral("雪碧|3")});
    CProductPage page;
    page.Create();
    CSortListCtrl* list = page.List();

    boxes.Clear();
    // With no row selected the page answers with a message and opens no dialog, so no driver is
    // needed.
    Select(list, {});
    page.Dispatch(CProductPage::IDC_MODIFY);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("请选择要修改的行!")});

    // Unchanged fields end the dialog without a result and touch nothing.
    Select(list, {0});
    DialogRun run;
    {
        auto driver = ProductDriver(nullptr, nullptr, nullptr, &run);
        page.Dispatch(CProductPage::IDC_MODIFY);
    }
    EXPECT_EQ(run.title, QStringLiteral("修改名称"));
    EXPECT_EQ(run.okText, QStringLiteral("修改(&M)"));
    // The stored "A01-可乐" arrives split at its dash into the two fields.
    EXPECT_EQ(run.code, QStringLiteral("A01"));
    EXPECT_EQ(run.name, QStringLiteral("可乐"));
    EXPECT_EQ(run.price, QStringLiteral("2.5"));
    // The dialog does close, but with something other than IDOK, which tells the page there is
    // nothing to write.
    EXPECT_TRUE(run.ended);
    EXPECT_NE(run.result, static_cast<int>(IDOK));
    EXPECT_EQ(Rows(list).value(0), QStringLiteral("1|A01-可乐|2.5"));

    // Onto another product's text: accepted, both rows then carry it.
    Select(list, {1});
    {
        auto driver = ProductDriver("A01", "可乐", "4", &run);
        page.Dispatch(CProductPage::IDC_MODIFY);
    }
    EXPECT_EQ(run.result, static_cast<int>(IDOK));
    // The one box is still the request to select a row from the start of the test; the recorder
    // was not cleared, so this shows that changing to an existing text raises no message, unlike
    // adding one.
    EXPECT_TRUE(boxes.Calls().size() == 1);
    EXPECT_EQ(Rows(list), (QStringList{QStringLiteral("1|A01-可乐|2.5"), QStringLiteral("2|A01-可乐|4")}));
    EXPECT_EQ(Products(), (QStringList{QStringLiteral("A01-可乐|2.5"), QStringLiteral("A01-可乐|4")}));
    EXPECT_EQ(list->GetSelectionMark(), 1);

    // A double-click opens the dialog too; dropping the code keeps the name.
    {
        // The empty code turns "A01-可乐" into "可乐"; name and price are left as loaded.
        auto driver = ProductDriver("", nullptr, nullptr, &run);
        Select(list, {0});
        emit list->ItemDoubleClicked(0, 1);
    }
    // The change is matched by the old text, which both rows carry by now, so the second row also
    // takes the edited row's price: its 4 becomes 2.5.
    EXPECT_EQ(run.result, static_cast<int>(IDOK));
    // Every row of that text changes, as the statement says.
    EXPECT_EQ(Products(), (QStringList{QStringLiteral("可乐|2.5"), QStringLiteral("可乐|2.5")}));
}

// The cases run on one shrinking list, from 4 rows to 3 to 1, so each expected count depends on
// the answers given before it.
TEST_F(ProductPageFixture, DeletingProducts)
{
    Seed({QStringLiteral("A01-可乐|2.5"), QStringLiteral("B02-雪碧|3"), QStringLiteral("芬达|3"),
          QStringLiteral("红茶|4")});
    CProductPage page;
    page.Create();
    CSortListCtrl* list = page.List();
    ASSERT_EQ(list->GetItemCount(), 4);
    // Read from the list instead of written out, so the test does not depend on how the two
    // Chinese names sort against each other.
    const QString last = list->GetItemText(3, 1);

    const struct
    {
        QList<int> rows;
        int answer;
        QStringList messages;
        // Holds for the list and the table alike; a deletion must reach both, and a question
        // answered with no must reach neither.
        int rowsAfter;
        int selectedAfter; // -2: not checked
    } cases[] = {
        {{}, IDYES, {"请选择您要删除的行!"}, 4, -2},
        // Only the name is named, not the code.
        {{0}, IDNO, {"真的要删除商品名“ 可乐 ”吗？"}, 4, -2},
        // The last row goes: the new last row is selected.
        {{3}, IDYES, {QStringLiteral("真的要删除商品名“ %1 ”吗？").arg(last)}, 3, 2},
        {{0, 2}, IDNO, {"真的要删除所选中的多条记录吗？"}, 3, -2},
        {{0, 2}, IDYES, {"真的要删除所选中的多条记录吗？"}, 1, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages.value(0).toStdString());
        Select(list, c.rows);
        boxes.Clear();
        // The answer has to be in place before the dispatch, as the question is asked and answered
        // inside it.
        boxes.Answer(c.answer);
        page.Dispatch(CProductPage::IDC_DELETE);
        EXPECT_EQ(boxes.Texts(), c.messages);
        EXPECT_EQ(list->GetItemCount(), c.rowsAfter);
        EXPECT_EQ(Products().size(), c.rowsAfter);
        if (c.selectedAfter != -2) {
            EXPECT_EQ(list->GetSelectionMark(), c.selectedAfter);
        }
    }
    // Rows 0 and 2 of the remaining three went, which leaves the middle one.
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("B02-雪碧"));
}

// The trigger stops only "可乐". A row deleted before it must come back, so the deletions have to
// share one transaction.
TEST_F(ProductPageFixture, DeletingSeveralIsAllOrNothing)
{
    Seed({QStringLiteral("可乐|2"), QStringLiteral("雪碧|3"), QStringLiteral("芬达|3")});
    // The engine refuses the second deletion.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("create trigger keep before delete on PRODUCT_NAME when "
                                    "old.items = '可乐' begin select raise(abort, 'kept'); end"));
    CProductPage page;
    page.Create();
    CSortListCtrl* list = page.List();
    Select(list, {0, 1, 2});
    boxes.Answer(IDYES);
    page.Dispatch(CProductPage::IDC_DELETE);
    // The first box is the question, the second the failure, which carries the engine's own text.
    ASSERT_EQ(boxes.Texts().size(), 2);
    EXPECT_TRUE(boxes.Texts()[1].contains(QStringLiteral("kept")));
    EXPECT_EQ(Products().size(), 3);
    // The list keeps its rows as well; removing them before the database had agreed would leave it
    // out of step with the table.
    EXPECT_EQ(list->GetItemCount(), 3);
}

// Checks that a click reaches both the settings in memory and the database, with no OK or save
// step between.
TEST_F(ProductPageFixture, SwitchesAreStoredAtOnce)
{
    Settings().rememberProducts = true;
    CProductPage page;
    page.Create();
    auto* remember = page.Item<QCheckBox>(CProductPage::IDC_REMEMBER);
    EXPECT_TRUE(remember->isChecked());
    // Uses click(), since setChecked() would change the box without emitting clicked.
    remember->click();
    EXPECT_FALSE(Settings().rememberProducts);
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set8 from INFO")), QStringList{"0"});
    remember->click();
    EXPECT_TRUE(Settings().rememberProducts);
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set8 from INFO")), QStringList{"1"});

    // The code switch lives in the product dialog and acts before the dialog ends.
    LoadSettings();
    // Starts at the opposite of the expected value, so the test fails if the dialog never opens.
    bool shown = false;
    QStringList stored;
    ModalDriver driver([&](CDialog& d) {
        auto* box = d.Item<QCheckBox>(CProductDialog::IDC_SHOW_CODE);
        shown = box->isChecked();
        box->click();
        // Queried while the dialog is still open, which proves the write does not wait for it to
        // end.
        stored =
            TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set3 from USER_SET where directLogin=6"));
        // Cancelling drops the product entry but does not take back the switch.
        return static_cast<int>(IDCANCEL);
    });
    page.Dispatch(CProductPage::IDC_ADD);
    EXPECT_TRUE(shown);
    EXPECT_EQ(stored, QStringList{"0"});
    EXPECT_FALSE(Settings().showProductCode);
    EXPECT_TRUE(Products().isEmpty());
}

// Adding, changing, deleting and the remember switch need the administrator's rights; export and
// import do not.
TEST_F(ProductPageFixture, OrdinaryUserMayOnlyExchange)
{
    Settings().currentUserPower = QStringLiteral("普通用户");
    // Set to true so that the unticked box below can only come from the missing rights, not from
    // the setting.
    Settings().rememberProducts = true;
    Seed({QStringLiteral("可乐|2")});
    CProductPage page;
    page.Create();
    for (int id :
         {CProductPage::IDC_ADD, CProductPage::IDC_MODIFY, CProductPage::IDC_DELETE, CProductPage::IDC_REMEMBER})
        EXPECT_FALSE(page.Item<QAbstractButton>(id)->isEnabled()) << id;
    // The box shows unticked while the setting stays true, so its state must not be written back
    // for such a user.
    EXPECT_FALSE(page.Item<QCheckBox>(CProductPage::IDC_REMEMBER)->isChecked());
    EXPECT_TRUE(Settings().rememberProducts);
    EXPECT_TRUE(page.Item<QAbstractButton>(CProductPage::IDC_EXPORT)->isEnabled());
    EXPECT_TRUE(page.Item<QAbstractButton>(CProductPage::IDC_IMPORT)->isEnabled());

    int opened = 0;
    // Counts any dialog that opens against expectation and closes it, so a failure does not leave
    // the test waiting.
    ModalDriver driver([&](CDialog&) {
        ++opened;
        return static_cast<int>(IDCANCEL);
    });
    Select(page.List(), {0});
    // The double-click does not pass through the disabled buttons and needs its own refusal.
    emit page.List()->ItemDoubleClicked(0, 1);
    EXPECT_EQ(opened, 0);
    // The commands themselves refuse, however they arrive.
    for (int id :
         {CProductPage::IDC_ADD, CProductPage::IDC_MODIFY, CProductPage::IDC_DELETE, CProductPage::IDC_REMEMBER})
        page.Dispatch(id);
    EXPECT_EQ(opened, 0);
    // The refusal is silent: no message, no dialog, no change.
    EXPECT_TRUE(boxes.Texts().isEmpty());
    EXPECT_EQ(Products(), QStringList{QStringLiteral("可乐|2")});
    EXPECT_TRUE(Settings().rememberProducts);
    EXPECT_FALSE(page.Item<QCheckBox>(CProductPage::IDC_REMEMBER)->isChecked());
}

// Typed keys and input method text reach the fields by different routes, so both are tried on the
// price.
TEST_F(ProductPageFixture, PriceTakesNumbersOnlyNameTakesChinese)
{
    CProductPage page;
    page.Create();
    QString name;
    QString price;
    ModalDriver driver([&](CDialog& d) {
        auto* nameEdit = d.Item<QLineEdit>(CProductDialog::IDC_NAME);
        auto* priceEdit = d.Item<QLineEdit>(CProductDialog::IDC_PRICE);
        // Qt reports a focus widget only for the active window, so the dialog is activated before
        // the check.
        QApplication::setActiveWindow(&d);
        EXPECT_EQ(QApplication::focusWidget(), nameEdit);
        testing_support::TypeThroughInputMethod(nameEdit, QStringLiteral("可乐"));
        priceEdit->setFocus();
        // The letters are dropped and "-1.5" remains; then "五" is refused and "0" is appended,
        // which gives "-1.50". A negative price is allowed.
        testing_support::TypeKeys(priceEdit, QStringLiteral("a-1.5x"));
        testing_support::SendInputMethod(priceEdit, QStringLiteral("五"));
        testing_support::SendInputMethod(priceEdit, QStringLiteral("0"));
        // Copied out here because the dialog is gone by the time the texts are compared.
        name = nameEdit->text();
        price = priceEdit->text();
        d.Dispatch(IDOK);
        return static_cast<int>(IDCANCEL);
    });
    page.Dispatch(CProductPage::IDC_ADD);
    EXPECT_EQ(name, QStringLiteral("可乐"));
    EXPECT_EQ(price, QStringLiteral("-1.50"));
    EXPECT_EQ(Products(), QStringList{QStringLiteral("可乐|-1.50")});
}

TEST_F(ProductPageFixture, MissingDatabaseIsReported)
{
    Seed({QStringLiteral("可乐|2")});
    CProductPage page;
    page.Create();
    // Moved away only after the page has filled its list, so there is still a row to select when
    // the commands find no database.
    ASSERT_TRUE(QFile::rename(folder.SettingsFile(), folder.SettingsFile() + QStringLiteral(".away")));
    DialogRun run;
    {
        auto driver = ProductDriver("", "雪碧", "3", &run);
        page.Dispatch(CProductPage::IDC_ADD);
    }
    Select(page.List(), {0});
    page.Dispatch(CProductPage::IDC_DELETE);
    page.Item<QAbstractButton>(CProductPage::IDC_REMEMBER)->click();
    // One message each for add, delete and the switch. The delete gives up before its confirmation
    // question, which would otherwise appear here.
    EXPECT_EQ(boxes.Texts(), (QStringList{"不能打开数据库", "不能打开数据库", "不能打开数据库"}));
    EXPECT_FALSE(run.ended);
    // QFile::rename does not overwrite, so this also fails if one of the commands had created a
    // new file under the old name. The file must be back before the table is read.
    ASSERT_TRUE(QFile::rename(folder.SettingsFile() + QStringLiteral(".away"), folder.SettingsFile()));
    EXPECT_EQ(Products(), QStringList{QStringLiteral("可乐|2")});
}

// Only the first dash separates; later ones stay in the name, so "A-01-可乐" gives "A" and "01-可乐".
// A leading dash gives an empty code and is dropped.
TEST(ProductText, SplitsAtTheFirstDash)
{
    const struct
    {
        const char* items;
        const char* code;
        const char* name;
    } cases[] = {
        {"A01-可乐", "A01", "可乐"},   {"可乐", "", "可乐"},
        {"可乐-大瓶", "可乐", "大瓶"}, // a name with a dash and no code reads back split
        {"A-01-可乐", "A", "01-可乐"}, {"-可乐", "", "可乐"},
    };
    for (const auto& c : cases) {
        const ProductParts parts = SplitProductText(QString::fromUtf8(c.items));
        EXPECT_EQ(parts.code, QString::fromUtf8(c.code)) << c.items;
        EXPECT_EQ(parts.name, QString::fromUtf8(c.name)) << c.items;
    }
    EXPECT_EQ(JoinProductText(QStringLiteral("A01"), QStringLiteral("可乐")), QStringLiteral("A01-可乐"));
    // An empty code adds no dash, so splitting "-可乐" and joining the parts gives "可乐", not the
    // original text.
    EXPECT_EQ(JoinProductText(QString(), QStringLiteral("可乐")), QStringLiteral("可乐"));
}
