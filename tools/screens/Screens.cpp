// Saves pictures of the program's windows, drawn on the offscreen platform from a fresh copy of
// the delivered databases, so their look can be checked by eye:
// screens <output folder> [font family] [point size] (the desktop's font; the platform's by default).
// Each window is saved at its usual size and, as "<name>-min.png", shrunk to its minimum with
// 253-character names stored, the way a 1024 x 768 till would show it at worst. The minimum
// sizes are listed on standard output.
#include "admin/CustomerDialog.h"
#include "admin/LoginDialog.h"
#include "admin/PaymentDialog.h"
#include "admin/UserDialogs.h"
#include "admin/UserPage.h"
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "receipt/LogoDialog.h"
#include "receipt/NumberFormatDialog.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/PrintFontDialog.h"
#include "receipt/PrintInfoPage.h"
#include "receipt/PrinterDialog.h"
#include "receipt/TemplateDialog.h"
#include "sale/SaleDialog.h"
#include "update/AboutDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

QString g_out;

void Save(QWidget& w, const char* name)
{
    if (w.layout())
        w.layout()->activate();
    const QSize min = w.minimumSize().expandedTo(w.minimumSizeHint());
    std::printf("%-22s minimum %4d x %4d\n", name, min.width(), min.height());
    w.resize(w.sizeHint().expandedTo(w.size()));
    QApplication::processEvents();
    w.grab().save(QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    w.resize(min);
    QApplication::processEvents();
    w.grab().save(QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral("-min.png")));
}

QString LongText(const QString& head)
{
    QString s = head;
    while (s.size() < 253)
        s += QStringLiteral("长名称Long");
    return s.left(253);
}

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
    QTimer::singleShot(0, [name] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                const QSize size = box->size();
                std::printf("%-22s size    %4d x %4d\n", name, size.width(), size.height());
                box->grab().save(QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
                box->done(0);
            }
        }
    });
    ShowMessageBox(nullptr, text, caption, type);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillwright"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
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
        modify.m_name = LongText(QStringLiteral("用户"));
        modify.m_powerText = QStringLiteral("普通用户");
        modify.Create();
        Save(modify, "modify-user");
    }
    {
        CDeleteUserDialog remove;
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
    SaveMessageBox(QStringLiteral("不能打开数据库"), QString(), MB_OK, "message-box");
    SaveMessageBox(QStringLiteral("当前小票还有商品尚未打印或保存，退出后这些商品将丢失。\n确定要退出吗？"), QString(),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "message-box-question");
    return 0;
}
