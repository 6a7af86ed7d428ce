#pragma once

#include "platform/window/Dialog.h"

#include <QStringList>
#include <memory>

namespace Ui {
class PrintFontDialog;
}

// The installed font families as the font boxes list them: one entry per family, in the byte
// order of sorted boxes.
QStringList ReceiptFontFamilies();

// The receipt fonts (dialog 159): the shop-name and body faces and sizes, the line spacing and the
// receipt language. Saving stores them at once; the dialog stays open until "退出(&X)".
class CPrintFontDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 159,
        IDC_SHOP_FACE = 1061,
        IDC_BODY_FACE = 1062,
        IDC_SHOP_SIZE = 1063,
        IDC_BODY_SIZE = 1064,
        IDC_LINE_SPACING = 1065,
        IDC_LANGUAGE = 1072
    };

    explicit CPrintFontDialog(QWidget* parent = nullptr);
    ~CPrintFontDialog() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

private:
    std::unique_ptr<Ui::PrintFontDialog> m_ui;
    QString m_shopFace;
    QString m_shopSize;
    QString m_bodyFace;
    QString m_bodySize;
    QString m_lineSpacing;
    int m_language = 0;
};
