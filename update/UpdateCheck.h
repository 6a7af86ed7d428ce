#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The main program's side of the online update: fetch the version file, compare its number
// with our own, and hand over to the updater when the server has a newer program.
namespace update {

// The version without its dots (3.5.5 is 355).
int ProgramVersion();

// Addresses under the web site base address.
QString SiteAddress();
// Tests put the site on a server of their own; empty returns to the build's address.
void SetSiteAddressForTests(const QString& base);
QString VersionFileAddress();
QString CustomSoftwarePage();
// The updater, beside the program.
QString UpdaterProgram();

enum class CheckResult
{
    Newer, // the server has a newer program
    Newest,
    Broken // not a version file at all: treated like a failed download
};

// Judges a version file by its first line: its leading integer against ours. A first line that
// is very long or holds control characters is no version file.
CheckResult JudgeVersionFile(const QByteArray& content);

// The check-finished mark: false while a check runs, true once the worker has finished
// without starting the updater.
bool CheckFinished();
bool CheckRunning();

// Starts one check on a worker thread, writing the version file into the program folder.
// Returns false, starting nothing, while a check is still running.
bool StartCheck();

// The worker hands its ending to the window thread through this; tests take it and run it
// themselves. The default posts it to the application's event loop.
using Delivery = std::function<void(std::function<void()> ending)>;
void SetDeliveryForTests(Delivery delivery);

} // namespace update
