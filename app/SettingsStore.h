#pragma once

#include "app/AppSettings.h"

#include <QString>

#include <functional>
#include <initializer_list>

class CDatabase;
class QWidget;

// The one place that knows where each setting is kept: which row of the settings database, which
// of its generic columns, and which field of the working copy caches it. Every writer goes
// through Write or Store, so a column is named here and nowhere else.
namespace settings {

// The three rows the settings live in.
enum class Row
{
    Login,   // USER_SET, id 1: the last login, receipt number prefix, fonts, payment method
    Options, // USER_SET, directLogin 6: language, layout, second printer, paper length
    Shop,    // INFO: shop name, print switches, printer, margins, logo, field switches
};

struct Column
{
    Row row;
    const char* name;
};

// A setting kept in a column; `cached` is the field of the working copy that follows it, or null
// where only the table keeps the value (it then seeds a window when it next opens).
template <typename T> struct Setting
{
    Column column;
    T AppSettings::*cached = nullptr;
};

// Login row.
inline constexpr Setting<QString> kUserName{{Row::Login, "userName"}, &AppSettings::currentUserName};
inline constexpr Setting<QString> kUserPower{{Row::Login, "userPower"}, &AppSettings::currentUserPower};
inline constexpr Setting<bool> kDirectLogin{{Row::Login, "directLogin"}};
inline constexpr Setting<bool> kCustomPrefixOn{{Row::Login, "set1"}};
inline constexpr Setting<bool> kDatePrefixOn{{Row::Login, "set2"}};
inline constexpr Setting<QString> kCustomPrefix{{Row::Login, "set3"}};
inline constexpr Setting<bool> kPaymentFieldOn{{Row::Login, "set4"}};
inline constexpr Setting<QString> kLastPaymentMethod{{Row::Login, "set5"}};
inline constexpr Setting<QString> kShopFontFace{{Row::Login, "set6"}, &AppSettings::shopFontFace};
inline constexpr Setting<QString> kShopFontSize{{Row::Login, "set7"}};
inline constexpr Setting<QString> kBodyFontFace{{Row::Login, "set8"}, &AppSettings::bodyFontFace};
inline constexpr Setting<QString> kBodyFontSize{{Row::Login, "set9"}};
inline constexpr Setting<QString> kLineSpacing{{Row::Login, "set10"}};

// Options row.
inline constexpr Setting<int> kReceiptLanguage{{Row::Options, "set1"}, &AppSettings::receiptLanguage};
inline constexpr Setting<bool> kPhoneFieldOn{{Row::Options, "set2"}};
inline constexpr Setting<bool> kShowProductCode{{Row::Options, "set3"}, &AppSettings::showProductCode};
inline constexpr Setting<int> kReceiptTemplate{{Row::Options, "set4"}, &AppSettings::receiptTemplate};
inline constexpr Setting<QString> kSecondPrinterName{{Row::Options, "set5"}, &AppSettings::secondPrinterName};
inline constexpr Setting<bool> kSecondPrinterOn{{Row::Options, "set6"}, &AppSettings::secondPrinterOn};
inline constexpr Setting<int> kPaperLengthAdjust{{Row::Options, "set7"}, &AppSettings::paperLengthAdjust};

// Shop row.
inline constexpr Setting<QString> kShopName{{Row::Shop, "shopName"}};
inline constexpr Setting<bool> kSaveOnPrint{{Row::Shop, "ifSave"}, &AppSettings::saveOnPrint};
inline constexpr Setting<QString> kDefaultRemark{{Row::Shop, "remark1"}};
inline constexpr Setting<bool> kShowPrintDone{{Row::Shop, "remark2"}, &AppSettings::showPrintDone};
inline constexpr Setting<bool> kAskPrintAgain{{Row::Shop, "saler"}, &AppSettings::askPrintAgain};
inline constexpr Setting<bool> kPrintUnitPrice{{Row::Shop, "showPrice"}, &AppSettings::printUnitPrice};
inline constexpr Setting<bool> kPrintLogo{{Row::Shop, "set2"}, &AppSettings::printLogo};
inline constexpr Setting<bool> kDiscountOn{{Row::Shop, "set3"}};
inline constexpr Setting<QString> kPrinterName{{Row::Shop, "set4"}, &AppSettings::printerName};
inline constexpr Setting<QString> kPaperMargin{{Row::Shop, "set5"}, &AppSettings::paperMargin};
inline constexpr Setting<QString> kPrintOffset{{Row::Shop, "set6"}, &AppSettings::printOffset};
inline constexpr Setting<QString> kLogoOffset{{Row::Shop, "set7"}, &AppSettings::logoOffset};
inline constexpr Setting<bool> kRememberProducts{{Row::Shop, "set8"}, &AppSettings::rememberProducts};
inline constexpr Setting<bool> kCustomerOn{{Row::Shop, "set9"}};
inline constexpr Setting<bool> kReceivedOn{{Row::Shop, "set10"}};

// The column's name as the record sets and statements take it.
QString Name(const Column& column);

// The statement that reads a row whole.
QString SelectRow(Row row);

// When a cached field takes its new value: after the row is stored (the usual order), or before
// the statement runs, so it holds for this run even when the database refuses it.
enum class Cache
{
    AfterSave,
    BeforeSave
};

// One new value for a setting: the text its column stores (flags "1" or "0") and the change to
// the working copy, if it caches the setting.
struct Change
{
    Change(const Setting<QString>& s, const QString& value, Cache when = Cache::AfterSave);
    Change(const Setting<bool>& s, bool value, Cache when = Cache::AfterSave);
    Change(const Setting<int>& s, int value, Cache when = Cache::AfterSave);
    // What the working copy derives from the new values (a prefix, a size read as a number); it
    // writes no column.
    static Change Derived(std::function<void(AppSettings&)> cache, Cache when = Cache::AfterSave);

    Column column;
    QString stored;
    std::function<void(AppSettings&)> cache;
    Cache when;
};

// Writes the changes on an open settings connection, one statement for each row they touch, all
// in one transaction, and sets the cached fields: those marked BeforeSave first, the others once
// the rows are stored, in the order given. A statement the engine rejects undoes the others and
// goes on to the framework's report (CDBException); the fields set after the save are then left
// as they were. `alongside`, when given, runs the action's other statements in the same
// transaction, before the rows are written.
using Statements = std::function<void(CDatabase&)>;
void Write(CDatabase& database, std::initializer_list<Change> changes, const Statements& alongside = {});

// Write on a connection of its own. When the database cannot be opened the owner shows
// "不能打开数据库" and false comes back with nothing stored (the BeforeSave fields are set all the
// same).
bool Store(QWidget* owner, std::initializer_list<Change> changes, const Statements& alongside = {});

} // namespace settings
