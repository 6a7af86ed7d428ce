#pragma once

#include "app/AppSettings.h"
#include "platform/db/Database.h"
#include "platform/window/Dialog.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptWindow.h"
#include "sale/ScanDetector.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class SaleDialog;
}

// A sale whose totals or line numbers lie beyond what a number can hold is neither stored nor
// printed.
inline const QString kSaleOutOfRange =
    QStringLiteral("本单的金额或数量超出了可计算的范围，不能保存或打印！请检查各商品的数量和单价以及实收金额。");
// A line that would take the sale's totals beyond what may be charged is not added.
inline const QString kSaleTotalTooLarge =
    QStringLiteral("本单合计将超过100亿（10000000000），不能再添加这一行！请先打印或保存这张小票。");

// The counter part of a receipt number from the highest counter id (null when there is none):
// at least seven digits, zero-filled.
QString ReceiptCounterText(const QString& highestId);

// The cashier's screen: the main window of the program. A sale exists only as the rows of its
// line list until it is printed or saved.
class CSaleDialog : public CDialog, public ShopInfoTarget, public ReceiptWindow
{
    Q_OBJECT

public:
    enum
    {
        IDD = 102,
        IDC_SHOP_NAME = 1000,
        IDC_RECEIPT_NO = 1001,
        IDC_QUANTITY = 1005,
        IDC_PRICE = 1006,
        IDC_MODIFY = 1007,
        IDC_DELETE = 1008,
        IDC_PRODUCT = 1009,
        IDC_QUERY = 1010,
        IDC_SETTINGS = 1011,
        IDC_LINES = 1012,
        IDC_PRINT = 1013,
        IDC_DISCOUNTED = 1014,
        IDC_TOTALS = 1015,
        IDC_HINT = 1016,
        IDC_REMARK = 1017,
        IDC_AMOUNT = 1018,
        IDC_EDIT_TIME = 1030,
        IDC_CASHIER = 1031,
        IDC_CHANGE = 1033,
        IDC_ABOUT = 1039,
        IDC_CALCULATOR = 1042,
        IDC_SAVE_ONLY = 1043,
        IDC_PREVIEW = 1044,
        IDC_SET_CUSTOMER = 1045,
        IDC_SET_PAYMENT = 1046,
        IDC_OPEN_DRAWER = 1047,
        IDC_RECEIVED = 1055,
        IDC_RECEIVED_ON = 1056,
        IDC_CHANGE_LABEL = 1057,
        IDC_PAYMENT = 1059,
        IDC_PAYMENT_ON = 1060,
        IDC_DISCOUNT = 1064,
        IDC_CUSTOMER = 1065,
        IDC_PHONE = 1066,
        IDC_DISCOUNT_ON = 1067,
        IDC_CUSTOMER_ON = 1074,
        IDC_PHONE_ON = 1075,
        IDC_ROUND = 1082,
        IDC_SALE_TIME = 1085
    };

    // The most lines one sale holds: the receipt's item grid has room for no more.
    static constexpr int kMaxLines = 99;

    explicit CSaleDialog(QWidget* parent = nullptr);
    ~CSaleDialog() override;

    // Fields bound to the controls.
    QString m_productName;
    QString m_quantity = QStringLiteral("1");
    QString m_price;
    QString m_receiptNo;
    QString m_shopName;
    QString m_remark;
    QString m_cashier;
    QString m_change;
    QString m_received;
    QString m_payment;
    QString m_discount = QStringLiteral("10");
    QString m_customer;
    QString m_phone;
    QString m_discounted;
    QString m_amount;
    int m_paymentOn = 0;
    int m_discountOn = 0;
    int m_customerOn = 0;
    int m_receivedOn = 0;
    int m_phoneOn = 0;
    int m_editTime = 0;
    QDateTime m_saleTime;

    // Not bound.
    QString m_defaultRemark;
    double m_totalQuantity = 0;
    double m_totalAmount = 0;
    double m_totalDiscounted = 0;

    // The window's two connections, open for its whole life.
    CDatabase m_settings;
    CDatabase m_records;

    class CSortListCtrl* Lines() const;

    // Lines and totals.
    void RecomputeTotals();
    void FillProductList();
    void SetColumnHeadings();

    // Receipt numbers.
    void ShowReceiptNumber();
    void TakeReceiptNumber();
    // Takes the counter row that numbers the sale being completed and puts its number in the
    // field: the one shown may have been taken by another till on the same ledger since. A
    // number typed by hand is kept as typed.
    void NumberTheSale();
    // The same in a group of its own, for a sale printed without being stored.
    void NumberTheSaleAlone();
    // The number alone, its group left open for CommitSale.
    void StageNumber(const std::function<void()>& numbered = {});
    // The next number after a completed sale, even when the server stops answering just then.
    void ShowNextReceiptNumber();
    // The number a save drew when its commit went unanswered.
    QString m_unsureReceiptNo;
    // The counter text the field was last given by ShowReceiptNumber.
    QString m_shownCounter;

    // Customer, phone, payment and cashier lists.
    void FillCustomerLists();
    void FillPaymentList();
    void FillCashierList();

    // Stores the sale on screen and takes the next receipt number: its row, its lines and the new
    // counter row, whole or not at all, so no stored sale is ever left without its number.
    void SaveSale();
    // SaveSale in two steps, so that the receipt can be drawn while the sale is committed: the
    // statements in a group left open (false when the sale needs none, being stored already), then
    // the commit. A throw from either leaves the sale on screen with the number it showed.
    // numbered runs inside the group once the sale has its number.
    bool StageSale(const std::function<void()>& numbered = {});
    void CommitSale();
    // Rolls the staged group back and shows the number it showed before.
    void AbandonStaged();
    // The shown number and counter before the staged group drew its own.
    QString m_stagedShownNo;
    QString m_stagedShownCounter;
    // The shortcut hint, while the hint line says that a receipt is printing.
    QString m_hintText;
    // Whether every total and line number of the sale, and the received amount, is a number a
    // sale may take: finite and within the limit.
    bool SaleNumbersAreFinite();
    // The sale on screen as the receipt is built from it (fields read from the controls first).
    SaleReceiptInput ReceiptInput();

    // ReceiptWindow: what the print job and the layouts ask of the window.
    QWidget* Window() override { return this; }
    QString ShopName() override;
    ReceiptSwitches Switches() override;
    void ReadFields() override { UpdateData(true); }
    void ShowPrintState(const QString& text) override;

    // Completing a sale: the list emptied and the entry fields reset for the next one.
    void ClearAfterSale();

    // ShopInfoTarget: the fields the shop information fills.
    void SetShopName(const QString& name) override;
    void SetDefaultRemark(const QString& remark) override;
    void SetDiscountOn(bool on) override;
    void SetCustomerOn(bool on) override;
    void SetReceivedOn(bool on) override;
    void PushFields() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    bool OnCommand(int id) override;
    void OnTimer(int id) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    bool OnMouseWheel(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpLineList();
    void ConnectFieldRules();
    void ApplyColours();

    // Line commands.
    void OnModify();
    void OnDelete();
    void OnListClick();
    void OnDiscountCheck();
    void OnRound();
    void Renumber();
    void SelectOnly(int row);
    void RememberProduct(const QString& text, const QString& price);
    // False, with a message, when the discount is on and its factor is no number or outside 0 to
    // 10; the factor is then held in its plain form.
    bool DiscountFactorAccepted();
    // Takes the line's number fields in their plain form ("1234.50" for a pasted "1,234.50");
    // false, with a message naming the field and the focus on it, when one holds no number.
    bool EntryNumbersRead(bool discounted);
    // The received amount in whole fen, read by the field rule; nothing when it is no payment.
    std::optional<qint64> ReceivedFen() const;
    // The texts of a line as it is charged, from the entry fields; nothing, with a message and the
    // focus on the field at fault, when a number is not finite or beyond what a sale takes, or
    // the totals would be (replacing: the row being changed, or -1).
    struct LineFigures
    {
        QString quantity;
        QString price;
        QString amount;
        QString discounted;
    };
    std::optional<LineFigures> AcceptedLine(int replacing, const QString& discountedText);
    void LookUpPrice(const QString& text);
    void ClearEntry();

    // Field rules.
    void OnQuantityChanged();
    void OnPriceChanged();
    void OnAmountChanged();
    void OnDiscountEdited(const QString& text);
    void OnProductSelected(int index);
    void OnProductEdited(const QString& text);
    void OnReceivedChanged();
    void OnCustomerChanged(const QString& text);
    void OnPhoneChanged(const QString& text);

    // Switches and buttons.
    void OnSwitch(int id);
    void OnEditTime();
    void OnSetCustomer();
    void OnSetPayment();
    void OnSettings();
    void OnQuery();
    void OnPrint();
    void OnSaveOnly();
    // An administrator opens the cash drawer without a sale; each opening is recorded.
    void OnOpenDrawer();
    // The drawer pulse of a sale paid by a method that opens the drawer, when nothing printed it.
    bool SaleOpensDrawer();
    void StartCalculator();
    // True when the window may close: no lines, or the cashier agrees to lose them.
    bool MayDropTheSale();

    // A sale is completed only by a window whose initialisation got through: one that could not
    // open its databases would print sales it cannot store or number.
    bool CanCompleteSale();

    // Barcode scanning into the product box.
    bool FeedScanner(QObject* watched, QEvent* event);
    void AddScannedProduct(const QString& code);
    ScanDetector m_scan;
    QElapsedTimer m_keyClock;
    // The scanner's clock: the time the product box waited for keys, without the time it spent on them.
    qint64 m_scanClock = 0;
    qint64 m_scanHandledAt = 0;
    qint64 m_scanLastClock = 0;
    quint64 m_scanLastStamp = 0;
    bool m_feedingProductBox = false;

    std::unique_ptr<Ui::SaleDialog> m_ui;
    bool m_rulesConnected = false;
    bool m_initialised = false;
};
