#pragma once

#include <QString>
#include <functional>

// The windows start-up and the login hand the run to. The program's main wires them, so that
// the start-up code does not depend on the folders that build the windows.
namespace app {

using SaleWindowRunner = std::function<void()>;
using LoginRunner = std::function<void(const QString& presetUser)>;

void SetSaleWindowRunner(SaleWindowRunner runner);
void SetLoginRunner(LoginRunner runner);

// Run the wired window modally; without one (as in tests of start-up alone) nothing is shown.
void RunSaleWindow();
void RunLogin(const QString& presetUser);

} // namespace app
