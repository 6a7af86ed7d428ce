#include "app/Windows.h"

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
    if (SaleRunner())
        SaleRunner()();
}

void RunLogin(const QString& presetUser)
{
    if (TheLoginRunner())
        TheLoginRunner()(presetUser);
}

} // namespace app
