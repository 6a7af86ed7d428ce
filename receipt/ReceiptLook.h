#pragma once

#include <QString>

struct AppSettings;

// How the print settings have a receipt look: what the content, the two layouts and the preview's
// measure take as a parameter, so that drawing never reads the settings itself.
struct ReceiptLook
{
    int layout = 0;   // 0 "模板01#", 1 "模板02#"
    int language = 0; // 0 Chinese, 1 English wording
    bool unitPrice = false;

    QString shopFontFace = QStringLiteral("黑体");
    int shopFontSize = 23;
    QString bodyFontFace = QStringLiteral("华文中宋");
    int bodyFontSize = 21;
    int lineSpacing = 17;
    int lengthAdjust = 0; // added to the estimated paper length, in lines

    // Quarter millimetres.
    int margin = 0;
    int offset = 0;
    int logoOffset = 0;

    bool logo = false;
    QString logoFile; // logo.bmp in the start folder
    int logoWidth = 300;
    int logoHeight = 120;
};

// The look the settings give now.
ReceiptLook LookFrom(const AppSettings& settings);
