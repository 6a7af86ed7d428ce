/*
 * Turns the application settings into the plain look value that content and drawing work from.
 */
#include "receipt/ReceiptLook.h"

#include "app/AppSettings.h"
#include "platform/text/Text.h"

#include <QDir>

ReceiptLook LookFrom(const AppSettings& s)
{
    ReceiptLook look;
    // Any template number other than 1 falls back to layout 0.
    look.layout = s.receiptTemplate == 1 ? 1 : 0;
    look.language = s.receiptLanguage;
    look.unitPrice = s.printUnitPrice;
    look.shopFontFace = s.shopFontFace;
    look.shopFontSize = s.shopFontSize;
    look.bodyFontFace = s.bodyFontFace;
    look.bodyFontSize = s.bodyFontSize;
    look.lineSpacing = s.lineSpacing;
    look.lengthAdjust = s.paperLengthAdjust;
    look.margin = text::LeadingInt(s.paperMargin);
    look.offset = text::LeadingInt(s.printOffset);
    look.logoOffset = text::LeadingInt(s.logoOffset);
    look.logo = s.printLogo;
    // Only the path is built here; the file is loaded at drawing time, and its space stays blank
    // if that fails.
    look.logoFile = QDir(s.startFolder).filePath(QStringLiteral("logo.bmp"));
    look.logoWidth = s.logoWidth;
    look.logoHeight = s.logoHeight;
    return look;
}
