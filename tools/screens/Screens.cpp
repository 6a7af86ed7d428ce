// Saves pictures of the program's windows, drawn on the offscreen platform from a fresh copy of
// the delivered databases, so their look can be checked by eye:
// screens <output folder> [font family] [point size] (the desktop's font; the platform's by default).
// Each window is saved at its usual size and, as "<name>-min.png", shrunk to its minimum with
// 253-character names stored, the way a 1024 x 768 till would show it at worst. The minimum
// sizes are listed on standard output.
// screens --help <output folder> saves the pictures of the help file instead: the windows as a
// shop sees them in its first days, with a few products, customers and today's sales, each at a
// size that fits the help page. The build makes the help file's pictures with it.
#include "admin/CustomerDialog.h"
#include "admin/LoginDialog.h"
#include "admin/PaymentDialog.h"
#include "admin/ProductDialog.h"
#include "admin/ProductPage.h"
#include "admin/SettingsDialog.h"
#include "admin/UserDialogs.h"
#include "admin/UserPage.h"
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "controls/SkinTabCtrl.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/print/Printers.h"
#include "receipt/LogoDialog.h"
#include "receipt/MainFrame.h"
#include "receipt/NumberFormatDialog.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/PrintFontDialog.h"
#include "receipt/PrintInfoPage.h"
#include "receipt/PrintReceipt.h"
#include "receipt/PrinterDialog.h"
#include "receipt/TemplateDialog.h"
#include "records/DayEndReport.h"
#include "records/QueryDialog.h"
#include "records/QueryStatDialog.h"
#include "records/RecordDetailDialog.h"
#include "records/SalesCharts.h"
#include "records/SalesList.h"
#include "sale/SaleDialog.h"
#include "update/AboutDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Output folder shared by the functions that write pictures. main or SaveHelpPictures sets it
// before the first window is drawn, because file names are resolved against it.
QString g_out;

// Draws one window twice, first at its usual size and then at its minimum, and leaves it at the
// minimum. The order matters: the first resize takes the current size into account, so shrinking
// first would lose the size the window was created with.
void Save(QWidget& w, const char* name)
{
    // Activating the layout brings the size limits up to date with the texts just filled in;
    // without it the minimum could be read from a stale layout.
    if (w.layout())
        w.layout()->activate();
    // The minimum is the larger of the set minimum and the layout's hint, taken per side: a set 0
    // x 0 with a hint of 400 x 300 gives 400 x 300.
    const QSize min = w.minimumSize().expandedTo(w.minimumSizeHint());
    std::printf("%-22s minimum %4d x %4d\n", name, min.width(), min.height());
    // The hint can only enlarge the window here, so a size the window chose for itself in Create()
    // is kept.
    w.resize(w.sizeHint().expandedTo(w.size()));
    // Layout requests are posted as events, so they have to run before grab(), or the picture
    // could show controls in their old places.
    QApplication::processEvents();
    w.grab().save(QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    w.resize(min);
    QApplication::processEvents();
    w.grab().save(QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral("-min.png")));
}

// Builds a name of exactly 253 UTF-16 units that starts with head. A head of 2 takes 36 repeats of
// the 7-unit filler, 2 + 252 = 254, and left() cuts the last unit. The same head gives the same
// text on each call, so a dialog can be filled with the very name stored in the database.
QString LongText(const QString& head)
{
    QString s = head;
    while (s.size() < 253)
        s += QStringLiteral("长名称Long");
    return s.left(253);
}

// Runs one statement with bound parameters on the given database file through a data source of its
// own. Each call clears the registered sources first, so the callers register
// data::kSettingsSource only after their last Exec. When the file cannot be opened the statement
// is skipped without a message.
void Exec(const QString& file, const QString& sql, const QVariantList& params)
{
    db::ForgetDataSources();
    db::RegisterDataSource(QStringLiteral("Screens"), file, QString());
    CDatabase db;
    if (db.Open(QStringLiteral("Screens")))
        db.ExecuteSQL(sql, params);
}

// A real message box, shown and saved once it is on screen, then closed.
void SaveMessageBox(const QString& text, const QString& caption, unsigned type, const char* name)
{
    // The timer is queued before ShowMessageBox because that call blocks; the lambda then runs
    // inside the box's own event loop. It holds the bare name pointer, which the callers' string
    // literals keep valid.
    QTimer::singleShot(0, [name] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Other windows, such as the sale window, can be top-level at the same time, so the
            // type and the visibility pick out the box.
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                const QSize size = box->size();
                std::printf("%-22s size    %4d x %4d\n", name, size.width(), size.height());
                box->grab().save(QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
                // Ends the box's event loop, so ShowMessageBox returns and the run goes on without
                // a user. The answer is not used, which lets a yes/no question be drawn the same
                // way.
                box->done(0);
            }
        }
    });
    ShowMessageBox(nullptr, text, caption, type);
}

// A fresh program folder in a temporary directory with copies of the delivered databases.
bool MakeProgramFolder(const QTemporaryDir& program)
{
    // isValid() is false when the temporary directory could not be created. The data subfolder
    // must exist before copying, since QFile::copy makes no folders.
    if (!program.isValid() || !QDir(program.path()).mkpath(QStringLiteral("data")))
        return false;
    for (const char* name : {"Tillwright.tlwr", "PosRecord.posr", "NewPosRecord.posr"}) {
        const QString from = QDir(QStringLiteral(TW_DELIVERED_DATA)).filePath(QString::fromLatin1(name));
        // QFile::copy does not overwrite, so this relies on the folder being new. The first failed
        // copy ends the function, and the caller stops before any window is drawn.
        if (!QFile::copy(from, QDir(program.path()).filePath(QStringLiteral("data/") + QString::fromLatin1(name))))
            return false;
    }
    return true;
}

// Saves the window as it is laid out at that size (its minimum when larger); false when the file
// could not be written.
bool SaveAt(QWidget& w, const char* name, QSize size = QSize())
{
    if (w.layout())
        w.layout()->activate();
    const QSize min = w.minimumSize().expandedTo(w.minimumSizeHint());
    // Without a size argument QSize() is -1 x -1 and invalid, so the hint is used. A requested
    // size is raised per side to the minimum: 900 x 560 against a minimum of 950 x 500 becomes 950
    // x 560. Unlike Save, the window's current size plays no part.
    w.resize(size.isValid() ? size.expandedTo(min) : w.sizeHint().expandedTo(min));
    QApplication::processEvents();
    const QString file = QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (w.grab().save(file))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

// One line typed into a sale window: name, quantity, price and, with the discount box on, the
// factor in tenths.
void AddLine(CSaleDialog& sale, const QString& product, double quantity, double price, double factor = 10)
{
    // The sale window is driven through its members: they are filled, passed to the controls with
    // UpdateData(false), and the line is then entered by IDOK as if its button had been pressed.
    sale.m_productName = product;
    sale.m_quantity = QString::number(quantity);
    sale.m_price = QString::number(price);
    sale.m_discount = QString::number(factor);
    sale.UpdateData(false);
    // Amounts are worked out here and passed on by a second UpdateData(false). Two pieces at 8.9
    // with factor 9 give 17.8 and 17.8 * 9 / 10 = 16.02; the default factor 10 leaves both amounts
    // equal.
    sale.m_amount = QString::number(quantity * price);
    sale.m_discounted = QString::number(quantity * price * factor / 10);
    sale.UpdateData(false);
    sale.Dispatch(IDOK);
}

// The window with the popup menu that open() pops up over it, saved once the menu is on screen;
// the menu is then closed unchosen.
bool SaveWithMenu(QWidget& w, const char* name, const std::function<void()>& open)
{
    // The lambda uses this local, w and name by reference, so open() must not return before the
    // menu has closed. A menu run by its own event loop meets this; one merely shown would not.
    bool saved = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(top);
            if (!menu || !menu->isVisible())
                continue;
            // grab() renders the window alone, because a popup menu is a top-level window of its
            // own. The menu is therefore painted onto the picture afterwards.
            QPixmap picture = w.grab();
            QPainter painter(&picture);
            // Both positions are on the screen, and their difference is the place in the picture:
            // a menu at (340, 250) over a window whose corner is at (100, 100) is drawn at (240,
            // 150). Whatever reaches beyond the window's edge is cut off.
            painter.drawPixmap(menu->pos() - w.mapToGlobal(QPoint(0, 0)), menu->grab());
            // The painter has to let go of the pixmap before it is saved.
            painter.end();
            saved = picture.save(QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
            // Closing the menu with no action chosen ends its loop, so open() returns and no
            // command runs.
            menu->close();
        }
    });
    open();
    if (!saved)
        std::fprintf(stderr, "no menu to save as %s\n", name);
    return saved;
}

// Brings up a settings tab as a click would. Setting the index in code makes no mouse press, so
// the bar's LeftButtonPressed signal is emitted by hand, after the index is set so that its
// receivers find the new tab.
void ShowTab(CSettingsDialog& settings, int index)
{
    CSkinTabBar* bar = settings.Tabs()->TabBar();
    bar->setCurrentIndex(index);
    emit bar->LeftButtonPressed();
    QApplication::processEvents();
}

// The printers of a small shop, in place of whatever the building machine has.
class ShopSpooler : public print::Spooler
{
public:
    // Only the roll printer is marked as default and given a resolution and paper size; the office
    // printer keeps the defaults of its other fields. At 203 dpi the 58 mm paper is about 464 dots
    // wide.
    QList<print::PrinterDescription> Printers() override
    {
        print::PrinterDescription roll;
        roll.name = QStringLiteral("XP-58");
        roll.isDefault = true;
        roll.dpiX = roll.dpiY = 203;
        roll.paperMm = QSizeF(58, 210);
        print::PrinterDescription office;
        office.name = QStringLiteral("HP-LaserJet");
        return {roll, office};
    }
    // Sends the data nowhere: it returns 0 with an error text. The error pointer may be null.
    int Submit(const QString&, const QByteArray&, const QString&, QString* error) override
    {
        if (error)
            *error = QStringLiteral("no printing here");
        return 0;
    }
};

// Draws the help pictures in a fixed order: printers replaced, output and program folders made,
// the database filled, the settings loaded, then the windows. Returns 1 when the setup fails or a
// picture is not saved, otherwise 0.
int SaveHelpPictures(const QString& folder)
{
    ShopSpooler spooler;
    print::SetSpoolerForTests(&spooler);
    // Puts the spooler setting back on each way out, the early returns included. It is declared
    // after the spooler and so destroyed before it, which means the print code is not left with a
    // pointer to a dead object. The windows are declared later still and go first.
    struct Restore
    {
        ~Restore() { print::SetSpoolerForTests(nullptr); }
    } restore;
    g_out = folder;
    if (!QDir().mkpath(g_out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(g_out));
        return 1;
    }
    // The folder and its databases are deleted when this object goes, at the end of the function.
    // Windows that work on them are declared below it and so are destroyed earlier.
    QTemporaryDir program;
    if (!MakeProgramFolder(program)) {
        std::fprintf(stderr, "cannot copy the delivered databases from %s\n", TW_DELIVERED_DATA);
        return 1;
    }
    const QString settings = program.filePath(QStringLiteral("data/Tillwright.tlwr"));
    // What a shop has set up after its first day: products with prices, two customers, three
    // payment methods and a cashier besides admin.
    const struct
    {
        const char* name;
        const char* price;
    } products[] = {{"可口可乐 330ml", "3.5"},       {"A01-康师傅红烧牛肉面", "4.5"}, {"农夫山泉 550ml", "2"},
                    {"A02-双汇王中王火腿肠", "1.5"}, {"洽洽香瓜子 200g", "8.9"},      {"伊利纯牛奶 250ml", "3"}};
    for (const auto& p : products)
        Exec(settings, QStringLiteral("insert into PRODUCT_NAME ([items],[price]) values (?, ?)"),
             {QString::fromUtf8(p.name), QString::fromLatin1(p.price)});
    Exec(settings, QStringLiteral("insert into SALER ([items],[standby]) values (?, ?)"),
         {QStringLiteral("张先生"), QStringLiteral("13800138000")});
    Exec(settings, QStringLiteral("insert into SALER ([items],[standby]) values (?, ?)"),
         {QStringLiteral("李阿姨"), QStringLiteral("13912345678")});
    // This update touches each row whose num is '1', so it must run before the other payment
    // methods are inserted with the same num; afterwards it would rename them all to 现金.
    Exec(settings, QStringLiteral("update AUTO_NUM set [standby1] = '现金' where [num] = '1'"), {});
    for (const char* method : {"微信", "支付宝"})
        Exec(settings, QStringLiteral("insert into AUTO_NUM ([num],[standby1]) values ('1', ?)"),
             {QString::fromUtf8(method)});
    Exec(settings, QStringLiteral("insert into USER ([name],[code],[power]) values ('小王', '', '普通用户')"), {});

    // The program folder and the data source must both point at the temporary copy before
    // LoadSettings() runs. ForgetDataSources drops the "Screens" source left by the last Exec.
    SetProgramFolderForTests(program.path());
    db::ForgetDataSources();
    RegisterDataSource(data::kSettingsSource, settings, program.path(), program.path());
    LoadSettings();
    // No printer of this machine shows in the pictures: the printer window lists none chosen.
    Settings().printerName.clear();

    // Collects the results with &=, which, unlike &&, still evaluates its right side. One failed
    // picture therefore does not stop the later ones from being drawn.
    bool ok = true;
    {
        CLoginDialog login;
        // Members set before Create() are the input the window starts with; the same order is kept
        // for the other dialogs below.
        login.m_userName = QStringLiteral("admin");
        login.Create();
        ok &= SaveAt(login, "login");
    }

    // The login window is only drawn, not submitted, so the signed-in user is set by hand before
    // the sale window is created.
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    // Kept for the rest of the function, because it is the parent of the settings and records
    // windows and is handed to the day-end report.
    CSaleDialog sale;
    sale.Create();
    // Three sales of the morning, stored without printing, so the records window has rows.
    AddLine(sale, QString::fromUtf8(products[0].name), 2, 3.5);
    AddLine(sale, QString::fromUtf8(products[1].name), 1, 4.5);
    // Stores the first sale: 2 * 3.5 + 1 * 4.5 = 11.5. The next one is 6 * 2 = 12.
    sale.Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    AddLine(sale, QString::fromUtf8(products[2].name), 6, 2);
    sale.Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    // CheckDlgButton only sets the mark; the Dispatch after it runs the handler that a click would
    // have run. The fields below are filled once their boxes are on.
    sale.CheckDlgButton(CSaleDialog::IDC_CUSTOMER_ON, true);
    sale.Dispatch(CSaleDialog::IDC_CUSTOMER_ON);
    sale.CheckDlgButton(CSaleDialog::IDC_PHONE_ON, true);
    sale.Dispatch(CSaleDialog::IDC_PHONE_ON);
    sale.CheckDlgButton(CSaleDialog::IDC_PAYMENT_ON, true);
    sale.Dispatch(CSaleDialog::IDC_PAYMENT_ON);
    sale.CheckDlgButton(CSaleDialog::IDC_DISCOUNT_ON, true);
    sale.Dispatch(CSaleDialog::IDC_DISCOUNT_ON);
    sale.SetDlgItemText(CSaleDialog::IDC_CUSTOMER, QStringLiteral("张先生"));
    sale.SetDlgItemText(CSaleDialog::IDC_PHONE, QStringLiteral("13800138000"));
    sale.SetDlgItemText(CSaleDialog::IDC_PAYMENT, QStringLiteral("微信"));
    // The third sale comes to 16.02 for the discounted line plus 4 * 3 = 12, together 28.02. It is
    // stored last, and the record detail picture below takes the last row of the list.
    AddLine(sale, QString::fromUtf8(products[4].name), 2, 8.9, 9);
    AddLine(sale, QString::fromUtf8(products[5].name), 4, 3);
    sale.Dispatch(CSaleDialog::IDC_SAVE_ONLY);

    // The sale on screen: a customer, a discounted line and the change from a 50 note.
    sale.SetDlgItemText(CSaleDialog::IDC_CUSTOMER, QStringLiteral("李阿姨"));
    sale.SetDlgItemText(CSaleDialog::IDC_PHONE, QStringLiteral("13912345678"));
    sale.SetDlgItemText(CSaleDialog::IDC_PAYMENT, QStringLiteral("现金"));
    // These four lines are 7, 4.5, 8.01 and 12, together 31.51, so 50 received leaves 18.49 in
    // change. This sale is not stored, so it stays on the sale window and out of the records.
    AddLine(sale, QString::fromUtf8(products[0].name), 2, 3.5);
    AddLine(sale, QString::fromUtf8(products[1].name), 1, 4.5);
    AddLine(sale, QString::fromUtf8(products[4].name), 1, 8.9, 9);
    AddLine(sale, QString::fromUtf8(products[2].name), 6, 2);
    sale.CheckDlgButton(CSaleDialog::IDC_RECEIVED_ON, true);
    sale.Dispatch(CSaleDialog::IDC_RECEIVED_ON);
    sale.SetDlgItemText(CSaleDialog::IDC_RECEIVED, QStringLiteral("50"));
    ok &= SaveAt(sale, "sale", QSize(1000, 600));
    {
        // The preview of that sale, on the shop's 58 mm roll printer.
        bool saved = false;
        // Queued before the preview is opened, because the Dispatch below returns only after the
        // preview has ended. The 300 ms give the frame time to come up.
        QTimer::singleShot(300, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* frame = dynamic_cast<CMainFrame*>(top);
                if (!frame || !frame->isVisible())
                    continue;
                frame->resize(560, 640);
                QApplication::processEvents();
                saved = SaveAt(*frame, "preview", QSize(560, 640));
                // Ends the preview so that the Dispatch that opened it returns; saved is read only
                // after that.
                frame->EndDialog(IDCANCEL);
            }
        });
        sale.Dispatch(CSaleDialog::IDC_PREVIEW);
        if (!saved)
            std::fprintf(stderr, "no preview window to save\n");
        ok &= saved;
    }

    // What the sale window hands the settings window when it opens it.
    Settings().handoverShopName = QStringLiteral("我的小店");
    Settings().handoverRemark = QStringLiteral("谢谢惠顾，欢迎再次光临！");
    {
        CSettingsDialog dialog(&sale);
        dialog.Create();
        const char* tabs[] = {"settings-print", "settings-products", "settings-users"};
        // The tab index and the picture name go together by position, so a change in the order of
        // the settings tabs needs the same change in this array.
        for (int i = 0; i < 3; ++i) {
            ShowTab(dialog, i);
            ok &= SaveAt(dialog, tabs[i]);
        }
    }
    {
        CProductDialog add;
        add.Create();
        ok &= SaveAt(add, "product-add");
    }
    {
        CAddUserDialog add;
        add.Create();
        ok &= SaveAt(add, "user-add");
    }
    {
        CModifyUserDialog modify;
        // Name and power are those of the cashier inserted into USER above, so the window shows an
        // account that exists.
        modify.m_name = QStringLiteral("小王");
        modify.m_powerText = QStringLiteral("普通用户");
        modify.Create();
        ok &= SaveAt(modify, "user-modify");
    }
    {
        CPowerNoteDialog note;
        note.Create();
        ok &= SaveAt(note, "power-note");
    }
    {
        CCustomerDialog customers;
        customers.Create();
        ok &= SaveAt(customers, "customers");
    }
    {
        CPaymentDialog payment;
        payment.Create();
        ok &= SaveAt(payment, "payment");
    }
    {
        CPrinterDialog printers;
        printers.Create();
        ok &= SaveAt(printers, "printers");
    }
    {
        CNumberFormatDialog format;
        format.Create();
        ok &= SaveAt(format, "number-format");
    }
    {
        CPrintFontDialog fonts;
        fonts.Create();
        ok &= SaveAt(fonts, "print-fonts");
    }
    {
        CTemplateDialog templates;
        templates.Create();
        ok &= SaveAt(templates, "templates");
    }
    {
        CLogoDialog logo;
        logo.Create();
        ok &= SaveAt(logo, "logo");
    }
    {
        CPrintDoneDialog done;
        done.Create();
        ok &= SaveAt(done, "print-done");
    }
    {
        CQueryStatDialog records(&sale);
        records.Create();
        ok &= SaveAt(records, "records", QSize(900, 560));
        CSortListCtrl* list = records.HeaderView();
        // An empty list gives row -1; that is reported and counted as a failure, since the sales
        // stored above should be listed.
        if (const int row = list->GetItemCount() - 1; row >= 0) {
            // The last sale of the day: the one with a customer and a discounted line.
            CRecordDetailDialog detail(&records);
            // The columns of the records list: number, time, ..., received, cashier, remark,
            // customer, phone, payment.
            detail.m_receiptNo = list->GetItemText(row, 1);
            // The numbers are column positions in the records list, so a column added or moved
            // there must be followed here; 7 to 10 are remark, customer, phone and payment.
            detail.m_timeText = list->GetItemText(row, 2);
            detail.m_total = list->GetItemText(row, 5);
            detail.m_remark = list->GetItemText(row, 7);
            detail.m_customer = list->GetItemText(row, 8);
            detail.m_phone = list->GetItemText(row, 9);
            detail.m_payment = list->GetItemText(row, 10);
            detail.Create();
            ok &= SaveAt(detail, "record-detail");
        } else {
            std::fprintf(stderr, "the records window shows no sale\n");
            ok = false;
        }
        {
            CQueryDialog query(&records);
            query.Create();
            ok &= SaveAt(query, "query");
        }
        {
            // The charts use the open database of the records window and the statement behind its
            // list, so they cover the same sales. The records window has to outlive them, as it
            // does in this block.
            CSalesChartDialog charts(records.m_records, records::SalesOf(records.CurrentStatement()), &records);
            charts.Create();
            charts.ShowChart(records::ChartKind::ByPayment);
            ok &= SaveAt(charts, "charts", QSize(900, 600));
        }
        {
            CDayEndDialog dayEnd(records.m_records, &sale, &records);
            dayEnd.Create();
            ok &= SaveAt(dayEnd, "day-end", QSize(900, 600));
        }
        // A small window keeps the menu pictures small. Pending events are run before the row's
        // position is read for the menu.
        records.resize(records.minimumSize());
        QApplication::processEvents();
        // The signal sent below selects nothing by itself, so the last row is selected, focused
        // and marked first, as a real right click would leave it. State and mask are equal, so
        // both flags are set.
        list->SetItemState(list->GetItemCount() - 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list->SetSelectionMark(list->GetItemCount() - 1);
        ok &= SaveWithMenu(records, "records-menu", [&] {
            const QRect row = list->visualRect(list->model()->index(list->GetItemCount() - 1, 2));
            // The position is in the coordinates of the list's viewport, as Qt sends it for a
            // scroll area; the centre of the row's third cell puts the menu beside the selected
            // sale.
            emit list->customContextMenuRequested(row.center());
        });
        ok &= SaveWithMenu(records, "manage-menu", [&] { records.Dispatch(CQueryStatDialog::IDC_MANAGE); });
        // Done after the menu pictures, because it changes what the list shows. SaveAt then brings
        // the window back from its minimum to 900 x 560.
        records.CheckDlgButton(CQueryStatDialog::IDC_SHOW_DETAILS, true);
        records.Dispatch(CQueryStatDialog::IDC_SHOW_DETAILS);
        ok &= SaveAt(records, "records-lines", QSize(900, 560));
    }
    {
        CAboutDialog about;
        about.Create();
        ok &= SaveAt(about, "about");
    }
    SaveMessageBox(kPrinterUnavailable, QString(), MB_OK, "message-printer");
    // hide() takes the window off the screen without a close event; the sale shown on it has not
    // been stored.
    sale.hide();
    return ok ? 0 : 1;
}

} // namespace

// Chooses between the two sets of pictures. Wrong arguments return 2, and --help returns the
// result of SaveHelpPictures; otherwise the layout pictures are drawn with the longest names.
int main(int argc, char** argv)
{
    // Qt picks its platform when QApplication is constructed, so this has to come first; set
    // later, it would have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillwright"));
    // The pictures show the records lists filled, however busy the machine that draws them.
    records::SalesList::SetFillWaitMilliseconds(20000);
    // The count is tested before argv[1] is read. "screens --help" without a folder also ends
    // here, so it does not create a folder called --help.
    if (argc < 2 || (std::strcmp(argv[1], "--help") == 0 && argc < 3)) {
        std::fprintf(stderr, "usage: %s <output folder> [font family] [point size]\n       %s --help <output folder>\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0)
        return SaveHelpPictures(QString::fromLocal8Bit(argv[2]));
    g_out = QString::fromLocal8Bit(argv[1]);
    // The font is set before any window exists, so that hints and minimums are measured with it.
    // Without a third argument the default size is kept; text that is no number becomes 0, which
    // QFont refuses, leaving the size as it was.
    if (argc >= 3) {
        QFont font = QApplication::font();
        font.setFamilies({QString::fromLocal8Bit(argv[2])});
        if (argc >= 4)
            font.setPointSizeF(QString::fromLocal8Bit(argv[3]).toDouble());
        QApplication::setFont(font);
    }
    QDir().mkpath(g_out);

    QTemporaryDir program;
    QDir(program.path()).mkpath(QStringLiteral("data"));
    for (const char* name : {"Tillwright.tlwr", "PosRecord.posr"}) {
        QFile::copy(QDir(QStringLiteral(TW_DELIVERED_DATA)).filePath(QString::fromLatin1(name)),
                    QDir(program.path()).filePath(QStringLiteral("data/") + QString::fromLatin1(name)));
    }
    const QString settings = program.filePath(QStringLiteral("data/Tillwright.tlwr"));
    // The longest names a shop can store, in every list the windows show.
    Exec(settings, QStringLiteral("insert into SALER ([items],[standby]) values (?, ?)"),
         {LongText(QStringLiteral("客户")), LongText(QStringLiteral("138"))});
    Exec(settings, QStringLiteral("insert into USER ([name],[code],[power]) values (?, '', '普通用户')"),
         {LongText(QStringLiteral("用户"))});
    Exec(settings, QStringLiteral("insert into AUTO_NUM ([num],[standby1]) values ('1', ?)"),
         {LongText(QStringLiteral("付款"))});
    Exec(settings, QStringLiteral("insert into PRODUCT_NAME ([items],[price]) values (?, '1')"),
         {LongText(QStringLiteral("商品"))});

    SetProgramFolderForTests(program.path());
    db::ForgetDataSources();
    RegisterDataSource(data::kSettingsSource, settings, program.path(), program.path());
    LoadSettings();

    {
        CLoginDialog login;
        // Here the name comes from the settings just loaded, before it is replaced by admin for
        // the windows that follow.
        login.m_userName = Settings().currentUserName;
        login.Create();
        Save(login, "login");
    }

    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    {
        CSaleDialog sale;
        sale.Create();
        const struct
        {
            const char* name;
            const char* quantity;
            const char* price;
        } lines[] = {{"可口可乐 330ml", "2", "3.5"}, {"A01-康师傅红烧牛肉面", "1", "4.5"}, {"农夫山泉", "6", "2"}};
        for (const auto& l : lines) {
            sale.m_productName = QString::fromUtf8(l.name);
            sale.m_quantity = QString::fromLatin1(l.quantity);
            sale.m_price = QString::fromLatin1(l.price);
            sale.UpdateData(false);
            // Quantity and price stay text, as typed, and are turned into numbers only for the
            // amount: the three lines give 7, 4.5 and 12.
            sale.m_amount =
                QString::number(QString::fromLatin1(l.quantity).toDouble() * QString::fromLatin1(l.price).toDouble());
            sale.UpdateData(false);
            sale.Dispatch(IDOK);
        }
        sale.SetDlgItemText(CSaleDialog::IDC_CUSTOMER, LongText(QStringLiteral("客户")));
        Save(sale, "sale");
        sale.hide();
    }

    {
        // Made without a parent, the page is a window of its own and can be measured apart from
        // the settings window that has the tabs.
        CUserPage page;
        page.Create();
        Save(page, "users");
    }
    {
        CAddUserDialog add;
        add.Create();
        Save(add, "add-user");
    }
    {
        CModifyUserDialog modify;
        // LongText with the same head yields the same 253 characters as the USER row stored above,
        // so the dialog names an existing user.
        modify.m_name = LongText(QStringLiteral("用户"));
        modify.m_powerText = QStringLiteral("普通用户");
        modify.Create();
        Save(modify, "modify-user");
    }
    {
        CDeleteUserDialog remove;
        // The window is only drawn; no button is dispatched, so the user stays in the database.
        remove.m_name = LongText(QStringLiteral("用户"));
        remove.Create();
        Save(remove, "delete-user");
    }
    {
        CPowerNoteDialog note;
        note.Create();
        Save(note, "power-note");
    }
    {
        CCustomerDialog customers;
        customers.Create();
        Save(customers, "customers");
    }
    {
        CPaymentDialog payment;
        payment.Create();
        Save(payment, "payment");
    }
    {
        CPrintDoneDialog done;
        done.Create();
        Save(done, "print-done");
    }
    {
        CPrintInfoPage page;
        page.Create();
        Save(page, "print-info");
    }
    {
        CNumberFormatDialog format;
        format.Create();
        Save(format, "number-format");
    }
    {
        CPrinterDialog printers;
        printers.Create();
        Save(printers, "printers");
    }
    {
        CTemplateDialog templates;
        templates.Create();
        Save(templates, "templates");
    }
    {
        CLogoDialog logo;
        logo.Create();
        Save(logo, "logo");
    }
    {
        CPrintFontDialog fonts;
        fonts.Create();
        Save(fonts, "print-fonts");
    }
    {
        CAboutDialog about;
        about.Create();
        Save(about, "about");
    }
    // The database declared in the condition lives until the end of the block, longer than the two
    // windows that use it. When it cannot be opened, both pictures are left out and the run goes
    // on. The report gets nullptr because no sale window exists any more.
    if (CDatabase records; data::OpenRecords(records)) {
        CDayEndDialog dayEnd(records, nullptr);
        dayEnd.Create();
        Save(dayEnd, "day-end");
        // Limited to the current day, read from the clock when the tool runs.
        CSalesChartDialog charts(records, records::DaySales(QDate::currentDate()));
        charts.Create();
        Save(charts, "charts");
    }
    SaveMessageBox(QStringLiteral("不能打开数据库"), QString(), MB_OK, "message-box");
    // Shows the wider case: two lines of text, an icon and two buttons, with the second one as
    // default.
    SaveMessageBox(QStringLiteral("当前小票还有商品尚未打印或保存，退出后这些商品将丢失。\n确定要退出吗？"), QString(),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "message-box-question");
    return 0;
}
