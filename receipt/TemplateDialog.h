#pragma once

#include "platform/window/Dialog.h"

#include <QImage>
#include <memory>

namespace Ui {
class TemplateDialog;
}

// The receipt layout (dialog 165): "模板01#" or "模板02#", with a sample receipt of the one chosen.
// The sample follows the choice at once; printing follows it only after "保存(&S)".
class CTemplateDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 165,
        IDB_SAMPLE_01 = 167,
        IDB_SAMPLE_02 = 168,
        IDC_TEMPLATE = 1064,
        IDC_SAMPLE = 1087
    };

    explicit CTemplateDialog(QWidget* parent = nullptr);
    ~CTemplateDialog() override;

    // The box the sample is fitted into.
    QSize SampleBox() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void ShowSample(int receiptTemplate);

    std::unique_ptr<Ui::TemplateDialog> m_ui;
    QImage m_samples[2];
};
