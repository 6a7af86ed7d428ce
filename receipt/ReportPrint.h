#pragma once

#include <QImage>
#include <QList>
#include <QString>

class CDC;
class ReceiptWindow;
struct ReceiptLook;

// A report on the receipt printer (the day-end report): the shop name and a title, then lines of
// a label, a count and an amount, with headings and rules between the parts. It is drawn with the
// receipts' fonts, margins, line spacing and scales, and printed through the same print job.
struct ReportLine
{
    enum Kind
    {
        Text,
        Heading,
        Rule
    };
    Kind kind = Text;
    QString label;
    QString count;
    QString amount;
};

struct ReportDocument
{
    QString title;
    QList<ReportLine> lines;
};

// Draws the lines from first on, as many as fit above pageBottom (device units; the whole
// report when it is 0 or less); the shop name and the title come first when first is 0.
// Returns the index of the first line not drawn: the line count when all were drawn.
int DrawReportPage(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, const ReportDocument& report, int first,
                   int pageBottom);

// Prints the report once on the current printer as the document of the report's title, on as
// many pages as it takes; a thermal printer the till drives itself gets it as one roll, cut. A printer that cannot be
// found gives way to the default printer, as for receipts; when none can be used the message says so and nothing is
// printed. Shows the print-finished notice when it is on. True when the report went to a printer.
bool PrintReport(ReceiptWindow& window, const ReportDocument& report);

// The printable width and the resolution of the current printer's page (an 80 mm roll at 203 dpi
// when there is no printer), asked of the spooler once.
struct ReportPage
{
    int widthDots = 576;
    int dpi = 203;
};
ReportPage CurrentReportPage();

// The report as it prints on that page: one roll of the page's width and the report's length,
// at the page's resolution.
QImage RenderReport(ReceiptWindow& window, const ReportDocument& report, const ReportPage& page);
