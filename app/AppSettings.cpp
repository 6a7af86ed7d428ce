#include "app/AppSettings.h"

#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"

#include <QDate>

namespace {

AppSettings& Instance()
{
    static AppSettings settings;
    return settings;
}

} // namespace

AppSettings& Settings()
{
    return Instance();
}

void ResetSettings()
{
    Instance() = AppSettings{};
}

QString ReceiptDateText(int year, int month, int day)
{
    return QString::asprintf("%02d%02d%02d", year % 100, month, day);
}

QString BuildReceiptPrefix(bool custom, const QString& customText, bool withDate, const QString& dateText)
{
    QString prefix = custom ? customText : QString();
    if (withDate)
        prefix += dateText;
    return prefix;
}

int LoadSettings()
{
    AppSettings& s = Settings();
    const QDate today = QDate::currentDate();
    const QString dateText = ReceiptDateText(today.year(), today.month(), today.day());

    CDatabase database;
    if (!data::OpenSettings(database)) {
        AfxMessageBox(data::kCannotOpenDatabase);
        return 0;
    }

    int directLogin = 0;
    CRecordset login(&database);
    login.Open(CRecordset::forwardOnly, QStringLiteral("select * from [USER_SET] where [id]=1"));
    if (!login.IsEOF()) {
        s.currentUserName = login.Field(QStringLiteral("userName"));
        s.currentUserPower = login.Field(QStringLiteral("userPower"));
        directLogin = text::LeadingInt(login.Field(QStringLiteral("directLogin")));
        s.directLogin = directLogin;

        s.receiptPrefix = BuildReceiptPrefix(login.Field(QStringLiteral("set1")) == QLatin1String("1"),
                                             login.Field(QStringLiteral("set3")),
                                             login.Field(QStringLiteral("set2")) == QLatin1String("1"), dateText);

        s.paymentFieldOn = login.Field(QStringLiteral("set4")) == QLatin1String("1");
        s.lastPaymentMethod = login.Field(QStringLiteral("set5"));

        const QString shopFace = login.Field(QStringLiteral("set6"));
        const QString shopSize = login.Field(QStringLiteral("set7"));
        const QString bodyFace = login.Field(QStringLiteral("set8"));
        const QString bodySize = login.Field(QStringLiteral("set9"));
        const QString spacing = login.Field(QStringLiteral("set10"));
        if (!shopFace.isEmpty())
            s.shopFontFace = shopFace;
        if (!shopSize.isEmpty())
            s.shopFontSize = text::LeadingInt(shopSize);
        if (!bodyFace.isEmpty())
            s.bodyFontFace = bodyFace;
        if (!bodySize.isEmpty())
            s.bodyFontSize = text::LeadingInt(bodySize);
        if (!spacing.isEmpty())
            s.lineSpacing = text::LeadingInt(spacing);
    }
    login.Close();

    const QString settingsRow = QStringLiteral("select * from USER_SET where [directLogin]=6");
    CRecordset probe(&database);
    probe.Open(CRecordset::forwardOnly, settingsRow);
    const bool missing = probe.IsEOF();
    probe.Close();
    if (missing) {
        database.ExecuteSQL(QStringLiteral("insert into USER_SET \t\t\t\t([userName],[userPower],[directLogin],[set1],"
                                           "[set2],[set3],[set4],[set5],[set6],[set7],[set8],[set9],[set10]) "
                                           "\t\t\t\tvalues ('','',6,'','','','','','','','','','')"));
    }

    CRecordset row(&database);
    row.Open(CRecordset::forwardOnly, settingsRow);
    if (!row.IsEOF()) {
        s.receiptLanguage = text::LeadingInt(row.Field(QStringLiteral("set1")));
        s.phoneFieldOn = row.Field(QStringLiteral("set2")) == QLatin1String("1");
        s.showProductCode = row.Field(QStringLiteral("set3")) != QLatin1String("0");
        s.receiptTemplate = row.Field(QStringLiteral("set4")) == QLatin1String("1") ? 1 : 0;
        // Empty stands for the default printer, asked for when it is first printed on: start-up
        // never waits on the spooler.
        s.secondPrinterName = row.Field(QStringLiteral("set5"));
        s.secondPrinterOn = row.Field(QStringLiteral("set6")) == QLatin1String("1");
        s.paperLengthAdjust = text::LeadingInt(row.Field(QStringLiteral("set7")));
    }
    row.Close();
    database.Close();
    return directLogin;
}

void LoadShopInfo(ShopInfoTarget& window, CDatabase& settings)
{
    AppSettings& s = Settings();
    CRecordset info(&settings);
    info.Open(CRecordset::forwardOnly, QStringLiteral("select * from INFO"));
    if (info.IsEOF()) {
        // A settings file without its shop row: keep what the window shows.
        window.PushFields();
        return;
    }
    const auto field = [&](const char* name) { return info.Field(QString::fromLatin1(name)); };

    window.SetShopName(field("shopName"));
    const QString ifSave = field("ifSave");
    if (ifSave == QLatin1String("0"))
        s.saveOnPrint = false;
    else if (ifSave == QLatin1String("1"))
        s.saveOnPrint = true;
    window.SetDefaultRemark(field("remark1"));
    if (field("remark2") == QLatin1String("0"))
        s.showPrintDone = false;
    if (field("saler") == QLatin1String("1"))
        s.askPrintAgain = true;
    if (field("showPrice") == QLatin1String("1"))
        s.printUnitPrice = true;
    if (field("set2") == QLatin1String("1"))
        s.printLogo = true;
    window.SetDiscountOn(field("set3") == QLatin1String("1"));
    // Empty: the default printer, asked for when first needed.
    s.printerName = field("set4");
    const auto orZero = [](const QString& v) { return v.isEmpty() ? QStringLiteral("0") : v; };
    s.paperMargin = orZero(field("set5"));
    s.printOffset = orZero(field("set6"));
    s.logoOffset = orZero(field("set7"));
    s.rememberProducts = field("set8") != QLatin1String("0");
    window.SetCustomerOn(field("set9") == QLatin1String("1"));
    window.SetReceivedOn(field("set10") == QLatin1String("1"));
    window.PushFields();
}
