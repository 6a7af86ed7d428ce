#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class ProductPage;
}

class CSortListCtrl;

// The product-names page of the settings window: the remembered products, their maintenance,
// the remembering switch and the exchange with a spreadsheet.
class CProductPage : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 149,
        IDC_LIST = 1012,
        IDC_REMEMBER = 1014,
        IDC_ADD = 1021,
        IDC_MODIFY = 1022,
        IDC_DELETE = 1023,
        IDC_EXPORT = 1043,
        IDC_IMPORT = 1044
    };

    explicit CProductPage(QWidget* parent = nullptr);
    ~CProductPage() override;

    CSortListCtrl* List() const;
    void FillList();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    // A page has no OK or Cancel of its own: Enter and Esc belong to the window that hosts it.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnRemember();
    void OnImport();
    void AppendRow(const QString& items, const QString& price);

    std::unique_ptr<Ui::ProductPage> m_ui;
};
