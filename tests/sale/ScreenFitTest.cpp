// Every window fits a 1024 x 768 till screen with room for a panel, whatever texts the shop has
// stored: a combo box or an edit never sizes itself from its content.
#include "admin/CustomerDialog.h"
#include "admin/LoginDialog.h"
#include "admin/PaymentDialog.h"
#include "admin/ProductDialog.h"
#include "admin/ProductPage.h"
#include "admin/SettingsDialog.h"
#include "admin/UserDialogs.h"
#include "admin/UserPage.h"
#include "app/AppSettings.h"
#include "controls/SkinTabCtrl.h"
#include "receipt/DrawerLogDialog.h"
#include "receipt/EscPosDialog.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/LogoDialog.h"
#include "receipt/MainFrame.h"
#include "receipt/NumberFormatDialog.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/PrintFontDialog.h"
#include "receipt/PrintInfoPage.h"
#include "receipt/PrinterDialog.h"
#include "receipt/TemplateDialog.h"
#include "sale/SaleDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"
#include "update/AboutDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Leaves 24 of the 1024 pixels of width and 68 of the 768 of height free. ExpectFits uses both
// limits twice: for the window's minimum size and for the area in which its buttons must lie.
constexpr int kMaxWidth = 1000;
constexpr int kMaxHeight = 700;

// A text as long as a shop can store in a 255-byte column, Chinese and Latin mixed.
QString LongText(const QString& head)
{
    // The head counts towards the length. Each round adds 7 characters, so a two-character head
    // grows to 254 and is then cut to 253. The same head gives the same text each time, which lets
    // a test compare a stored value with the one it typed.
    QString s = head;
    while (s.size() < 253)
        s += QStringLiteral("长名称Long");
    return s.left(253);
}

// The smallest size the window can be made, as its layout allows.
QSize MinimumSize(QWidget& w)
{
    // Activating the layout recalculates it at once, so the minimum reflects texts set just before
    // the call and not an earlier state.
    if (w.layout())
        w.layout()->activate();
    // Takes the larger value in each direction: a fixed minimum of 400x0 with a hint of 350x300
    // gives 400x300.
    return w.minimumSize().expandedTo(w.minimumSizeHint());
}

// Shrunk to its minimum, the window still shows every button whole.
void ExpectFits(QWidget& w, const char* name)
{
    // Works on any created window and leaves it at its minimum size, which callers may rely on for
    // further checks. The checks are EXPECTs, so one run reports every button that fails and not
    // just the first.
    const QSize min = MinimumSize(w);
    EXPECT_LE(min.width(), kMaxWidth) << name;
    EXPECT_LE(min.height(), kMaxHeight) << name;
    w.resize(min);
    // Lets the pending resize and layout events run, so the button positions read below belong to
    // the new size.
    QApplication::processEvents();
    // What a 1024 x 768 screen shows of the window, beside a panel and under the title bar.
    const QRect shown = QRect(QPoint(0, 0), w.size()).intersected(QRect(0, 0, kMaxWidth, kMaxHeight));
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
        // isVisibleTo asks whether the button would show if the window did, so the window itself
        // need not be on screen. Buttons on hidden pages are skipped, as are those belonging to a
        // separate window that is merely a child object of this one.
        if (!b->isVisibleTo(&w) || b->window() != &w)
            continue;
        // A button may sit inside nested containers, so its origin is mapped to window coordinates
        // first. A button 80 wide at x 950 would end beyond 1000 and fail even if the window
        // itself were wide enough to hold it.
        const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
        EXPECT_TRUE(shown.contains(r)) << name << ": " << b->text().toStdString() << " at " << r.x() << "," << r.y()
                                       << " " << r.width() << "x" << r.height() << " in " << w.width() << "x"
                                       << w.height();
    }
}

// The desktop's font: the platform's own, or the CJK font as a desktop sets it, a size larger.
struct DesktopFont
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores only.
    const char* name;
    // An empty family means the platform's font is kept, and points is then not read.
    const char* family;
    double points;
};

// Each test gets its own folder, message box recorder and spooler. They are members, so they exist
// before the constructor body loads the settings and outlive the destructor body.
struct ScreenFit : ::testing::TestWithParam<DesktopFont>
{
    TestFolder folder;
    MessageBoxes boxes;
    receipt_testing::FakeSpooler spooler;
    // Saved by the member initialiser, before the constructor body can replace the application's
    // font.
    QFont platformFont = QApplication::font();

    ScreenFit()
    {
        spooler.Add(QStringLiteral("收银台"), true);
        // Tests the first character of the family: the empty string gives the terminating zero,
        // and the font stays as it is.
        if (*GetParam().family) {
            QFont f = platformFont;
            f.setFamilies({QString::fromUtf8(GetParam().family)});
            f.setPointSizeF(GetParam().points);
            QApplication::setFont(f);
        }
        LoadSettings();
        // Assigned after LoadSettings, so these values stand whatever was loaded. A test that
        // loads the settings again has to assign the user and power again too.
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().showPrintDone = false;
    }
    // The font belongs to the whole application. Without this, a later test in the same process
    // would save the CJK font as its platformFont, and the PlatformFont case would measure with
    // the wrong one.
    ~ScreenFit() override { QApplication::setFont(platformFont); }
};

} // namespace

// Runs every TEST_P of this fixture once per font, since text widths, and with them the minimum
// sizes, depend on it.
INSTANTIATE_TEST_SUITE_P(Fonts, ScreenFit,
                         ::testing::Values(DesktopFont{"PlatformFont", "", 0},
                                           DesktopFont{"NotoSansCJK12pt", "Noto Sans CJK SC", 12}),
                         [](const ::testing::TestParamInfo<DesktopFont>& tested) {
                             return std::string(tested.param.name);
                         });

// Goes through storing, restarting and typing in turn. The first sale window lives in its own
// block, so it is gone before the tables are changed and a second one is built from them.
TEST_P(ScreenFit, SaleWindowFitsBeforeAndAfterLongNamesAreStored)
{
    const QString customer = LongText(QStringLiteral("客户"));
    const QString method = LongText(QStringLiteral("付款"));
    {
        CSaleDialog sale;
        sale.Create();
        ExpectFits(sale, "fresh sale window");

        // The shop stores a long customer and payment method through their own dialogs.
        ModalDriver driver([&](CDialog& d) {
            // The driver's handler receives each modal dialog and tells them apart by type. The
            // long name is stored with IDOK before measuring, so the dialog is checked with the
            // name already entered.
            if (auto* customers = dynamic_cast<CCustomerDialog*>(&d)) {
                customers->SetDlgItemText(CCustomerDialog::IDC_NAME, customer);
                customers->SetDlgItemText(CCustomerDialog::IDC_PHONE, LongText(QStringLiteral("138")));
                customers->Dispatch(IDOK);
                ExpectFits(*customers, "customers dialog");
                customers->close();
            } else if (auto* payment = dynamic_cast<CPaymentDialog*>(&d)) {
                payment->SetDlgItemText(CPaymentDialog::IDC_NAME, method);
                payment->Dispatch(IDOK);
                ExpectFits(*payment, "payment dialog");
            }
            return static_cast<int>(IDCANCEL);
        });
        // The driver has to exist before these two commands, because they open the modal dialogs
        // its handler fills in.
        sale.Dispatch(CSaleDialog::IDC_SET_CUSTOMER);
        sale.Dispatch(CSaleDialog::IDC_SET_PAYMENT);
        // Proves that the customer went through the dialog into the table, as the only row. An
        // ASSERT, because the rest of the test would otherwise measure windows without the long
        // name.
        ASSERT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select items from SALER")),
                  QStringList{customer});
        sale.SetDlgItemText(CSaleDialog::IDC_PAYMENT, method);
        ExpectFits(sale, "sale window with long names");
    }
    // The next start: the long names are in every list, and the last payment method is the long one.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update USER_SET set set5='%1' where id=1").arg(method));
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("insert into PRODUCT_NAME (items, price) values ('%1', '1')")
                                                .arg(LongText(QStringLiteral("商品"))));
    // arg replaces every %1, so the shop name and the remark get the same long text.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("update INFO set shopName='%1', remark1='%1', set9='1' where id='1'")
                         .arg(LongText(QStringLiteral("店"))));
    // The rows above were written straight to the database, so the settings in memory are stale
    // until they are loaded again.
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    // Confirms that the value written to set5 comes back as the last payment method. The new sale
    // window must then show it without the test setting it, while the customer is filled in by
    // hand.
    ASSERT_EQ(Settings().lastPaymentMethod, method);
    CSaleDialog sale;
    sale.Create();
    EXPECT_EQ(sale.GetDlgItemText(CSaleDialog::IDC_PAYMENT), method);
    sale.SetDlgItemText(CSaleDialog::IDC_CUSTOMER, customer);
    ExpectFits(sale, "sale window after a restart");
    // A long text scrolls inside its box, which shows its start as the program wrote it.
    for (int id : {CSaleDialog::IDC_CUSTOMER, CSaleDialog::IDC_PAYMENT}) {
        QLineEdit* edit = sale.Item<QComboBox>(id)->lineEdit();
        // Makes sure the text really is wider than its box; with a text that fits, the cursor
        // check below would prove nothing about scrolling.
        EXPECT_LT(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text())) << id;
        // A line edit scrolls to keep its cursor in view, and setting a text normally leaves the
        // cursor at the end. Position 0 therefore means the start of the name is visible, not its
        // tail.
        EXPECT_EQ(edit->cursorPosition(), 0) << id;
    }
    EXPECT_EQ(sale.Item<QLineEdit>(CSaleDialog::IDC_SHOP_NAME)->cursorPosition(), 0);
    // Long texts the cashier types, committed by the input method as one piece each.
    for (int id : {CSaleDialog::IDC_PRODUCT, CSaleDialog::IDC_CUSTOMER, CSaleDialog::IDC_REMARK}) {
        QWidget* field = sale.GetDlgItem(id);
        // The field gets the focus, and the resulting events are processed, before the input
        // method's text is sent to it.
        field->setFocus();
        QApplication::processEvents();
        testing_support::SendInputMethod(field, LongText(QStringLiteral("输入")));
    }
    // Compares only the start, so a field may limit the length; the check is that the committed
    // text arrived at all.
    EXPECT_TRUE(sale.GetDlgItemText(CSaleDialog::IDC_REMARK).startsWith(QStringLiteral("输入")));
    ExpectFits(sale, "sale window with long typed texts");
    // No message box may have appeared on the way. If one did, the failure prints the texts,
    // joined by slashes.
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

// The long rows are stored first, then each window is built in its own block and destroyed before
// the next one. Values held in members are set before Create, while SetDlgItemText comes after it,
// when the controls exist.
TEST_P(ScreenFit, EveryOtherWindowFitsWithLongNames)
{
    const QString user = LongText(QStringLiteral("用户"));
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("insert into USER (name, code, power) values ('%1', '', '普通用户')").arg(user));
    TestFolder::Exec(
        folder.SettingsFile(),
        QStringLiteral("insert into SALER (items, standby) values ('%1', '%1')").arg(LongText(QStringLiteral("客户"))));
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("update AUTO_NUM set standby1='%1'").arg(LongText(QStringLiteral("付款"))));

    {
        CLoginDialog login;
        login.m_userName = user;
        login.Create();
        ExpectFits(login, "login");
    }
    {
        CUserPage page;
        page.Create();
        ExpectFits(page, "users page");
    }
    {
        CAddUserDialog add;
        add.Create();
        add.SetDlgItemText(CAddUserDialog::IDC_NAME, user);
        ExpectFits(add, "add user");
    }
    {
        CModifyUserDialog modify;
        modify.m_name = user;
        modify.m_powerText = QStringLiteral("普通用户");
        modify.Create();
        ExpectFits(modify, "modify user");
    }
    {
        CDeleteUserDialog remove;
        remove.m_name = user;
        remove.Create();
        ExpectFits(remove, "delete user");
    }
    {
        CPowerNoteDialog note;
        note.Create();
        ExpectFits(note, "power note");
    }
    {
        CCustomerDialog customers;
        customers.Create();
        ExpectFits(customers, "customers");
    }
    {
        CPaymentDialog payment;
        payment.Create();
        ExpectFits(payment, "payment methods");
    }
    {
        CPrintDoneDialog done;
        done.Create();
        ExpectFits(done, "print finished");
    }
    // The print settings and the About window, with a long shop name and printer stored.
    TestFolder::Exec(
        folder.SettingsFile(),
        QStringLiteral("update INFO set shopName='%1', remark1='%1' where id='1'").arg(LongText(QStringLiteral("店"))));
    // The printer and the shop texts are in place before LoadSettings and before the print windows
    // are built, so these start out with the long values.
    spooler.Add(LongText(QStringLiteral("Printer")));
    LoadSettings();
    const auto fits = [](CDialog& d, const char* name) {
        d.Create();
        ExpectFits(d, name);
        d.hide();
    };
    {
        CPrintInfoPage page;
        fits(page, "print information page");
    }
    {
        CNumberFormatDialog format;
        fits(format, "receipt number format");
    }
    {
        CPrinterDialog printers;
        fits(printers, "printers");
    }
    {
        CTemplateDialog templates;
        fits(templates, "templates");
    }
    {
        CLogoDialog logo;
        fits(logo, "logo");
    }
    {
        CPrintFontDialog fonts;
        fits(fonts, "print fonts");
    }
    {
        // A thermal printer with a long name and address, and long names in the drawer's log.
        EscPosPrinter p;
        p.name = LongText(QStringLiteral("热敏"));
        p.address = LongText(QStringLiteral("host"));
        EscPosSettings thermal;
        thermal.printers = {p};
        // Stops the test if the thermal printer cannot be stored, since the windows below would
        // then be measured without it.
        ASSERT_TRUE(StoreEscPosSettings(thermal));
        RecordDrawerOpening(DrawerOpening{QDateTime::currentDateTime(), LongText(QStringLiteral("管理员"))});
        CEscPosDialog escpos;
        fits(escpos, "thermal printers");
        // The printer window was already measured above without a thermal printer; this second
        // instance is built after one has been stored.
        CPrinterDialog printers;
        fits(printers, "printers with a thermal printer");
        CDrawerLogDialog log;
        fits(log, "drawer openings");
    }
    {
        CAboutDialog about;
        fits(about, "about");
    }
    {
        // The preview frame of a sale with a long customer and payment method on it.
        TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set9='1' where id='1'"));
        CSaleDialog sale;
        sale.Create();
        sale.SetDlgItemText(CSaleDialog::IDC_CUSTOMER, LongText(QStringLiteral("客户")));
        sale.m_productName = LongText(QStringLiteral("商品"));
        sale.m_quantity = QStringLiteral("1");
        sale.m_price = QStringLiteral("3");
        sale.UpdateData(false);
        sale.Dispatch(IDOK);
        // The size checks for the preview run only inside the handler. If no frame opened they
        // would be skipped silently, so the flag turns that case into a failure.
        bool previewed = false;
        ModalDriver driver([&](CDialog& d) {
            if (auto* frame = dynamic_cast<CMainFrame*>(&d)) {
                previewed = true;
                // Clears a maximized or full-screen state, so that the resize to the minimum in
                // ExpectFits applies to a normal window.
                frame->setWindowState(Qt::WindowNoState);
                ExpectFits(*frame, "preview frame");
                frame->close();
            }
            return static_cast<int>(IDCANCEL);
        });
        sale.Dispatch(CSaleDialog::IDC_PREVIEW);
        EXPECT_TRUE(previewed);
    }
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

// Covers the product windows with stored and with typed texts, then the settings window for two
// user powers.
TEST_P(ScreenFit, SettingsWindowAndProductWindowsFitWithLongNames)
{
    const QString product = LongText(QStringLiteral("A01-商品"));
    // The two-argument form of arg fills both places in one pass, so a percent sign inside the
    // first text could not be taken for a placeholder.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("insert into PRODUCT_NAME (items, price) values ('%1', '%2')")
                         .arg(product, LongText(QStringLiteral("1"))));
    TestFolder::Exec(
        folder.SettingsFile(),
        QStringLiteral("update INFO set shopName='%1', remark1='%1' where id='1'").arg(LongText(QStringLiteral("店"))));
    {
        CProductPage page;
        page.Create();
        ExpectFits(page, "product page");
    }
    {
        CProductDialog modify;
        modify.m_modify = true;
        modify.m_items = product;
        modify.m_priceText = LongText(QStringLiteral("1"));
        modify.Create();
        ExpectFits(modify, "product dialog");
    }
    {
        // A long code and name typed through the input method.
        CProductDialog add;
        add.Create();
        for (int id : {CProductDialog::IDC_CODE, CProductDialog::IDC_NAME}) {
            QWidget* field = add.GetDlgItem(id);
            field->setFocus();
            QApplication::processEvents();
            testing_support::SendInputMethod(field, LongText(QStringLiteral("输入")));
        }
        EXPECT_TRUE(add.GetDlgItemText(CProductDialog::IDC_NAME).startsWith(QStringLiteral("输入")));
        ExpectFits(add, "product dialog with typed texts");
    }
    for (const char* power : {"管理员", "普通用户"}) {
        // Set before the dialog is constructed, so each round builds the settings window for that
        // power. The power also serves as the label in failure messages.
        Settings().currentUserPower = QString::fromUtf8(power);
        CSettingsDialog settings;
        settings.Create();
        ExpectFits(settings, power);
        // Shrunk to its minimum, every page still has its own minimum size.
        for (int i = 0; i < settings.Tabs()->GetPageCount(); ++i) {
            QWidget* page = settings.Tabs()->GetPage(i);
            // ExpectFits passes over buttons on pages that are not showing, so each page is
            // compared with its own minimum hint here. This relies on ExpectFits having left the
            // window at its smallest size.
            EXPECT_GE(page->width(), page->minimumSizeHint().width()) << power << " page " << i;
            EXPECT_GE(page->height(), page->minimumSizeHint().height()) << power << " page " << i;
        }
    }
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

namespace {

// Below the window's lowest control there is only the layout's margin: no empty band, even after
// something (a window manager, a saved geometry) asks the window to be taller.
void ExpectEndsWithItsLayout(CDialog& d, const char* name)
{
    d.Create();
    QApplication::processEvents();
    // Asks for 25 pixels more than the window took. It passes if the window refuses the extra
    // height or if its controls grow into it, but not if the space stays empty at the bottom.
    d.resize(d.width(), d.height() + 25);
    QApplication::processEvents();
    int lowest = 0;
    for (QWidget* w : d.findChildren<QWidget*>()) {
        // Finds the lowest edge among the visible widgets, nested ones included. Mapping the point
        // at the widget's full height gives the row just below it: a control at y 200 with height
        // 30 yields 230.
        if (w->isVisibleTo(&d) && w->window() == &d)
            lowest = std::max(lowest, w->mapTo(&d, QPoint(0, w->height())).y());
    }
    // The margin is read from the layout next, so a window without one ends the check here.
    ASSERT_NE(d.layout(), nullptr) << name;
    const int margin = d.layout()->contentsMargins().bottom();
    // One pixel of tolerance is allowed. With a margin of 9 and the lowest edge at 230, a height
    // of 240 passes, while 265 leaves 35 pixels and fails.
    EXPECT_LE(d.height() - lowest, margin + 1)
        << name << ": " << d.height() - lowest << " px under the last control"
        << " size " << d.width() << "x" << d.height() << " hint " << d.sizeHint().height() << " min "
        << d.minimumHeight() << " max " << d.maximumHeight();
    d.hide();
}

} // namespace

// Uses the windows as they open by default, with no long texts stored, so the height is decided by
// the layout and the font alone.
TEST_P(ScreenFit, SmallWindowsEndWhereTheirLayoutEnds)
{
    {
        CLoginDialog login;
        ExpectEndsWithItsLayout(login, "login");
    }
    {
        CNumberFormatDialog format;
        ExpectEndsWithItsLayout(format, "receipt number format");
    }
    {
        CPrintFontDialog fonts;
        ExpectEndsWithItsLayout(fonts, "print fonts");
    }
    {
        CProductDialog product;
        ExpectEndsWithItsLayout(product, "add product");
    }
}
