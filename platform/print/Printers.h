#pragma once

#include <QString>
#include <QStringList>

namespace print {

// Name of the system's default printer; empty when no printer is installed.
QString DefaultPrinterName();
QStringList PrinterNames();

} // namespace print
