#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class PaymentDialog;
}

class CSortListCtrl;

// The payment methods a sale can name, opened from the sale window.
class CPaymentDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 164,
        IDC_LIST = 1080,
        IDC_NAME = 1081,
        IDC_MODIFY = 1022,
        IDC_DELETE = 1023,
        IDC_OPENS_DRAWER = 1083
    };

    explicit CPaymentDialog(QWidget* parent = nullptr);
    ~CPaymentDialog() override;

    CSortListCtrl* List() const;
    void FillList();

    QString m_method;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    bool OnCommand(int id) override;

private:
    void OnModify();
    void OnDelete();
    void OnListClick(int item);
    bool IsListed(const QString& name) const;
    // The check box on the selected method: whether a sale paid by it opens the cash drawer.
    void OnDrawerCheck();
    // Marks (or unmarks) a method as opening the drawer, the old name's mark going with a rename.
    bool StoreDrawerMark(const QString& oldName, const QString& name, bool opens);

    std::unique_ptr<Ui::PaymentDialog> m_ui;
    QString m_newName;
    QString m_oldName;
};
