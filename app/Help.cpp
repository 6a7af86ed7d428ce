/*
 * Resolves the help file against the current folder at each call.
 */
#include "app/Help.h"

#include "platform/shell/Shell.h"

#include <QDir>

void OpenHelpFile()
{
    shell::OpenWithDefaultHandler(QDir::current().filePath(QStringLiteral("Tillwright帮助.CHM")));
}
