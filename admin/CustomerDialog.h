#pragma once

#include "platform/window/Dialog.h"

#include <QVariantList>
#include <memory>

namespace Ui {
class CustomerDialog;
}

class CSortListCtrl;

// The shop's customers with their telephone numbers, opened from the sale window. It ends with
// IDOK only when closed through the window's close command after a change, so the sale window
// knows to refill its customer list.
class CCustomerDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 160,
        IDC_LIST = 1012,
        IDC_NAME = 1077,
        IDC_PHONE = 1079,
        IDC_NAME_FILTER = 1078,
        IDC_PHONE_FILTER = 1080,
        IDC_MODIFY = 1022,
        IDC_DELETE = 1023,
        IDC_QUERY = 1024
    };

    explicit CCustomerDialog(QWidget* parent = nullptr);
    ~CCustomerDialog() override;

    CSortListCtrl* List() const;
    // Lists the customers of the current query.
    void FillList();

    // The customer-name text as last exchanged with the edit; the sale window takes it after IDOK.
    QString m_customerName;
    QString m_phone;
    QString m_nameFilter;
    QString m_phoneFilter;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnClose() override;
    bool OnCommand(int id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnModify();
    void OnDelete();
    void OnQuery();
    void OnListClick(int item);
    void SetEdits(const QString& name, const QString& phone);

    std::unique_ptr<Ui::CustomerDialog> m_ui;
    QString m_modifyName;
    QString m_query;
    QVariantList m_queryParams;
    bool m_changed = false;
};
