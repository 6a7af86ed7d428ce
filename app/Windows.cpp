#include "app/Windows.h"

#include "platform/gdi/Fonts.h"

namespace app {
namespace {

SaleWindowRunner& SaleRunner()
{
    static SaleWindowRunner runner;
    return runner;
}

LoginRunner& TheLoginRunner()
{
    static LoginRunner runner;
    return runner;
}

} // namespace

void SetSaleWindowRunner(SaleWindowRunner runner)
{
    SaleRunner() = std::move(runner);
}

void SetLoginRunner(LoginRunner runner)
{
    TheLoginRunner() = std::move(runner);
}

void RunSaleWindow()
{
    // Stored font names are Windows names; the sale window and everything opened from it draw
    // them with the CJK fonts here. Matching them reads the whole font list, which the login
    // window does not need, so it waits until now.
    gdi::InstallFontSubstitutions();
    if (SaleRunner())
        SaleRunner()();
}

void RunLogin(const QString& presetUser)
{
    if (TheLoginRunner())
        TheLoginRunner()(presetUser);
}

} // namespace app
