#pragma once

#include <QString>

class CDatabase;

// The process-wide working copy of the settings. Filled by LoadSettings at start-up and by
// LoadShopInfo when the sale window opens; each dialog that changes a setting writes its own
// statement at once and, where the setting is kept here, changes the field too.
struct AppSettings
{
    QString startFolder;
    int logoWidth = 300;
    int logoHeight = 120;

    QString currentUserName;
    QString currentUserPower;
    int directLogin = 0;
    QString receiptPrefix;
    bool paymentFieldOn = false;
    QString lastPaymentMethod;
    QString shopFontFace = QStringLiteral("黑体");
    int shopFontSize = 23;
    QString bodyFontFace = QStringLiteral("华文中宋");
    int bodyFontSize = 21;
    int lineSpacing = 17;

    int receiptLanguage = 0;
    bool phoneFieldOn = false;
    bool showProductCode = true;
    int receiptTemplate = 0;
    QString secondPrinterName; // empty: the default printer
    bool secondPrinterOn = false;
    int paperLengthAdjust = 0;

    bool saveOnPrint = false;
    bool showPrintDone = true;
    bool askPrintAgain = false;
    bool printUnitPrice = false;
    bool printLogo = false;
    QString printerName; // empty: the default printer, taken on the first print

    QString paperMargin;
    QString printOffset;
    QString logoOffset;
    bool rememberProducts = false;

    // Handed between the sale window and the settings pages while the settings window is open.
    QString handoverShopName;
    QString handoverRemark;
    QString handoverReceiptNo;
};

AppSettings& Settings();

// Back to the defaults of a fresh start (tests, and nothing else).
void ResetSettings();

// The date part of receipt prefixes: two-digit year, month and day of the given day.
QString ReceiptDateText(int year, int month, int day);

// The text in front of every receipt number: the custom text when it is on, followed by the date
// text when that is on; empty when neither is.
QString BuildReceiptPrefix(bool custom, const QString& customText, bool withDate, const QString& dateText);

// Reads both rows of USER_SET on a connection of its own, creating the settings row when it is
// missing. Reports "不能打开数据库" and keeps the defaults when the database cannot be opened.
// Returns the direct-login flag (0 when nothing was loaded).
int LoadSettings();

// The fields of the sale window that the shop information fills.
class ShopInfoTarget
{
public:
    virtual ~ShopInfoTarget() = default;
    virtual void SetShopName(const QString& name) = 0;
    // The default remark and the remark field both take it.
    virtual void SetDefaultRemark(const QString& remark) = 0;
    // Ticks or clears the check box and enables or disables what it governs.
    virtual void SetDiscountOn(bool on) = 0;
    virtual void SetCustomerOn(bool on) = 0;
    virtual void SetReceivedOn(bool on) = 0;
    // Writes the window's fields into its controls.
    virtual void PushFields() = 0;
};

// Reads the INFO row on the sale window's settings connection.
void LoadShopInfo(ShopInfoTarget& window, CDatabase& settings);
