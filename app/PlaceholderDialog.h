#pragma once

#include "platform/window/Dialog.h"

#include "ui_PlaceholderDialog.h"

// Stands in for a window that is not built yet, and says so.
class CPlaceholderDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDC_PLACEHOLDER_TEXT = 1000
    };

    explicit CPlaceholderDialog(const QString& what, QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    Ui::PlaceholderDialog m_ui;
    QString m_text;
};
