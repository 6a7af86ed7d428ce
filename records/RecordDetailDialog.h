#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class RecordDetailDialog;
}

class CSortListCtrl;

// One stored sale opened for correction: its lines, time, customer, phone, payment method,
// remark and total. "保存(&S)" writes it back whole; closing without saving changes nothing.
class CRecordDetailDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 135,
        IDC_LINES = 1033,
        IDC_PRODUCT = 1009,
        IDC_QUANTITY = 1005,
        IDC_PRICE = 1006,
        IDC_DISCOUNT = 1064,
        IDC_ADD = 1021,
        IDC_MODIFY = 1022,
        IDC_DELETE = 1023,
        IDC_TOTAL = 1018,
        IDC_CUSTOMER = 1010,
        IDC_PHONE = 1011,
        IDC_PAYMENT = 1012,
        IDC_SALE_TIME = 1085,
        IDC_REMARK = 1035,
        IDC_SAVE = 1024,
        IDC_EXPORT = 1043
    };

    explicit CRecordDetailDialog(QWidget* parent = nullptr);
    ~CRecordDetailDialog() override;

    CSortListCtrl* Lines() const;

    // Given by the opener; after a save they hold what was saved.
    QString m_receiptNo;
    QString m_timeText; // "YYYY-MM-DD HH:MM:SS"
    QString m_total;
    QString m_remark;
    QString m_customer;
    QString m_phone;
    QString m_payment;

    // Handed back: whether a save succeeded, and the saved time, quantity and total.
    bool m_saved = false;
    QString m_savedTime;
    QString m_savedQuantity;
    QString m_savedTotal;

    // The entry fields.
    QString m_productName;
    QString m_quantity = QStringLiteral("1");
    QString m_price;
    QString m_discount = QStringLiteral("10");
    QDateTime m_saleTime;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QKeyEvent* event) override;

private:
    void FillLines();
    void LookUpPrice(const QString& product);
    void OnListClick();
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnSave();
    void OnExport();
    void RecomputeTotal();
    void ResetEntry();
    // The three amounts of a line from the entry fields: quantity, unit price, amount, discounted.
    QStringList LineNumbers();

    std::unique_ptr<Ui::RecordDetailDialog> m_ui;
    // Item data for the next added line: never one a row of the list already carries.
    quintptr m_nextItemData = 0;
};
