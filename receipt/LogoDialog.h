#pragma once

#include "platform/window/Dialog.h"

#include <QImage>
#include <memory>

namespace Ui {
class LogoDialog;
}

// The receipt logo (dialog 158): logo.bmp of the start folder shown at half size, its import, the
// offset and the switch that prints it.
class CLogoDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 158,
        IDC_PRINT_LOGO = 1049,
        IDC_SAVE = 1043,
        IDC_FRAME = 1058,
        IDC_OFFSET = 1069
    };

    // The largest picture area: a larger logo is shown smaller than half, keeping its shape, so
    // that the window still fits the screen.
    static constexpr int kMaxFrameWidth = 480;
    static constexpr int kMaxFrameHeight = 300;

    explicit CLogoDialog(QWidget* parent = nullptr);
    ~CLogoDialog() override;

    // The picture area inside the frame.
    QSize PictureSize() const;
    const QImage& Logo() const { return m_logo; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    void OnOK() override;

private:
    QString LogoPath() const;
    void LoadLogo();
    void OnImport();
    void OnSave();

    std::unique_ptr<Ui::LogoDialog> m_ui;
    QImage m_logo;
    QString m_offset;
    int m_printLogo = 0;
};
