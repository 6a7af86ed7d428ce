// Saves pictures of the program's windows, drawn on the offscreen platform from a fresh copy of
// the delivered databases, so their look can be checked by eye: screens <output folder>.
#include "admin/LoginDialog.h"
#include "admin/UserPage.h"
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "sale/SaleDialog.h"
#include "update/AboutDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void Save(QWidget& w, const QString& folder, const char* name)
{
    w.resize(w.sizeHint().expandedTo(w.size()));
    QApplication::processEvents();
    w.grab().save(QDir(folder).filePath(QString::fromLatin1(name)));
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
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    QTemporaryDir program;
    QDir(program.path()).mkpath(QStringLiteral("data"));
    for (const char* name : {"Tillwright.tlwr", "PosRecord.posr"}) {
        QFile::copy(QDir(QStringLiteral(TW_DELIVERED_DATA)).filePath(QString::fromLatin1(name)),
                    QDir(program.path()).filePath(QStringLiteral("data/") + QString::fromLatin1(name)));
    }
    SetProgramFolderForTests(program.path());
    RegisterDataSource(data::kSettingsSource, program.filePath(QStringLiteral("data/Tillwright.tlwr")), program.path(),
                       program.path());
    LoadSettings();

    CLoginDialog login;
    login.m_userName = Settings().currentUserName;
    login.Create();
    Save(login, out, "login.png");
    login.hide();

    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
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
    Save(sale, out, "sale.png");
    sale.hide();

    CUserPage page;
    page.Create();
    Save(page, out, "users.png");
    page.hide();

    CAboutDialog about;
    about.Create();
    Save(about, out, "about.png");
    return 0;
}
