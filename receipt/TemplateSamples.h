#pragma once

#include <QImage>
#include <QSize>

// The sample receipts of the template dialog (pictures 167 for "模板01#" and 168 for "模板02#"):
// a sample sale drawn by the layout's own renderer on an 80 mm roll at 203 dpi, with the print
// settings as they are now, cut below the last thing printed. The receipt content of the program
// is left as it was.
QImage TemplateSample(int receiptTemplate);

// The sample scaled to fit the box, keeping its shape.
QImage TemplatePicture(int receiptTemplate, const QSize& box);
