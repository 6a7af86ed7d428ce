/*
 * Keeps the single working copy of the settings and fills it from the database in two stages.
 * LoadSettings reads the two USER_SET rows on its own connection; LoadShopInfo reads the shop row
 * on the caller's connection and divides the values between the working copy and the window. Both
 * write straight into the object Settings hands out, and several empty columns leave the present
 * value standing, so the initial values in AppSettings act as fallbacks.
 */
#include "app/AppSettings.h"
#include "app/SettingsStore.h"

#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"

#include <QDate>

namespace {

AppSettings& Instance()
{
    // Built on first use, so the order in which static objects are initialised does not matter.
    static AppSettings working;
    return working;
}

} // namespace

AppSettings& Settings()
{
    return Instance();
}

void ResetSettings()
{
    // Assigns over the existing object, so references taken earlier from Settings stay valid and
    // see the defaults.
    Instance() = AppSettings{};
}

QString ReceiptDateText(int year, int month, int day)
{
    // The remainder and the zero padding keep the text at six digits: 2024, 3, 7 gives 240307.
    return QString::asprintf("%02d%02d%02d", year % 100, month, day);
}

QString BuildReceiptPrefix(bool custom, const QString& customText, bool withDate, const QString& dateText)
{
    // Custom text A with date text 240307 gives A240307; with the custom flag off, customText is
    // ignored.
    QString prefix = custom ? customText : QString();
    if (withDate)
        prefix += dateText;
    return prefix;
}

int LoadSettings()
{
    using namespace settings;
    AppSettings& s = Settings();
    const QDate today = QDate::currentDate();
    const QString dateText = ReceiptDateText(today.year(), today.month(), today.day());

    CDatabase database;
    if (!data::OpenSettings(database)) {
        AfxMessageBox(data::kCannotOpenDatabase);
        return 0;
    }

    // Stays 0 when the login row is absent. CReceiptApp::InitInstance opens the login dialog on 0
    // and the sale window on any other value.
    int directLogin = 0;
    CRecordset login(&database);
    login.Open(CRecordset::forwardOnly, SelectRow(Row::Login));
    if (!login.IsEOF()) {
        s.currentUserName = login.Field(Name(kUserName.column));
        s.currentUserPower = login.Field(Name(kUserPower.column));
        directLogin = text::LeadingInt(login.Field(Name(kDirectLogin.column)));
        s.directLogin = directLogin;

        // Only the exact text 1 switches a flag on, so an empty column means off.
        s.receiptPrefix = BuildReceiptPrefix(login.Field(Name(kCustomPrefixOn.column)) == QLatin1String("1"),
                                             login.Field(Name(kCustomPrefix.column)),
                                             login.Field(Name(kDatePrefixOn.column)) == QLatin1String("1"), dateText);

        s.paymentFieldOn = login.Field(Name(kPaymentFieldOn.column)) == QLatin1String("1");
        s.lastPaymentMethod = login.Field(Name(kLastPaymentMethod.column));

        const QString shopFace = login.Field(Name(kShopFontFace.column));
        const QString shopSize = login.Field(Name(kShopFontSize.column));
        const QString bodyFace = login.Field(Name(kBodyFontFace.column));
        const QString bodySize = login.Field(Name(kBodyFontSize.column));
        const QString spacing = login.Field(Name(kLineSpacing.column));
        // An empty font column keeps the field's present value: on a first load an unset shop size
        // stays 23.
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

    const QString settingsRow = SelectRow(Row::Options);
    CRecordset probe(&database);
    probe.Open(CRecordset::forwardOnly, settingsRow);
    const bool missing = probe.IsEOF();
    probe.Close();
    if (missing) {
        // The 6 in directLogin is what SelectRow(Row::Options) filters on, so the query that
        // follows finds this row.
        database.ExecuteSQL(QStringLiteral("insert into USER_SET \t\t\t\t([userName],[userPower],[directLogin],[set1],"
                                           "[set2],[set3],[set4],[set5],[set6],[set7],[set8],[set9],[set10]) "
                                           "\t\t\t\tvalues ('','',6,'','','','','','','','','','')"));
    }

    CRecordset row(&database);
    row.Open(CRecordset::forwardOnly, settingsRow);
    if (!row.IsEOF()) {
        s.receiptLanguage = text::LeadingInt(row.Field(Name(kReceiptLanguage.column)));
        s.phoneFieldOn = row.Field(Name(kPhoneFieldOn.column)) == QLatin1String("1");
        // Compared with 0 rather than 1, so an empty column, as in a row just inserted, leaves
        // product codes showing.
        s.showProductCode = row.Field(Name(kShowProductCode.column)) != QLatin1String("0");
        s.receiptTemplate = row.Field(Name(kReceiptTemplate.column)) == QLatin1String("1") ? 1 : 0;
        // Empty stands for the default printer, asked for when it is first printed on: start-up
        // never waits on the spooler.
        s.secondPrinterName = row.Field(Name(kSecondPrinterName.column));
        s.secondPrinterOn = row.Field(Name(kSecondPrinterOn.column)) == QLatin1String("1");
        s.paperLengthAdjust = text::LeadingInt(row.Field(Name(kPaperLengthAdjust.column)));
    }
    row.Close();
    database.Close();
    return directLogin;
}

void LoadShopInfo(ShopInfoTarget& window, CDatabase& database)
{
    using namespace settings;
    AppSettings& s = Settings();
    CRecordset info(&database);
    info.Open(CRecordset::forwardOnly, SelectRow(Row::Shop));
    if (info.IsEOF()) {
        // A settings file without its shop row: keep what the window shows.
        window.PushFields();
        return;
    }
    const auto field = [&](const auto& setting) { return info.Field(Name(setting.column)); };

    window.SetShopName(field(kShopName));
    const QString ifSave = field(kSaveOnPrint);
    // Text other than 0 or 1 leaves the field alone. The print switches below change their fields
    // on one value only: 0 clears showPrintDone, 1 sets the others.
    if (ifSave == QLatin1String("0"))
        s.saveOnPrint = false;
    else if (ifSave == QLatin1String("1"))
        s.saveOnPrint = true;
    window.SetDefaultRemark(field(kDefaultRemark));
    if (field(kShowPrintDone) == QLatin1String("0"))
        s.showPrintDone = false;
    if (field(kAskPrintAgain) == QLatin1String("1"))
        s.askPrintAgain = true;
    if (field(kPrintUnitPrice) == QLatin1String("1"))
        s.printUnitPrice = true;
    if (field(kPrintLogo) == QLatin1String("1"))
        s.printLogo = true;
    window.SetDiscountOn(field(kDiscountOn) == QLatin1String("1"));
    // Empty: the default printer, asked for when first needed.
    s.printerName = field(kPrinterName);
    // An empty measure becomes the text 0 in the working copy; the row itself is not changed.
    const auto orZero = [](const QString& v) { return v.isEmpty() ? QStringLiteral("0") : v; };
    s.paperMargin = orZero(field(kPaperMargin));
    s.printOffset = orZero(field(kPrintOffset));
    s.logoOffset = orZero(field(kLogoOffset));
    // An empty column counts as on here, although the field starts out false.
    s.rememberProducts = field(kRememberProducts) != QLatin1String("0");
    window.SetCustomerOn(field(kCustomerOn) == QLatin1String("1"));
    window.SetReceivedOn(field(kReceivedOn) == QLatin1String("1"));
    window.PushFields();
}
