#include "platform/print/Printers.h"

#include <QPrinterInfo>

namespace print {

QString DefaultPrinterName()
{
    const QString name = QPrinterInfo::defaultPrinterName();
    if (!name.isEmpty())
        return name;
    // CUPS without a default set: the first printer stands in, as the print dialog would show it.
    const QStringList names = QPrinterInfo::availablePrinterNames();
    return names.isEmpty() ? QString() : names.first();
}

QStringList PrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

} // namespace print
