#include "app/Windows.h"

#include "app/PlaceholderDialog.h"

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
    if (SaleRunner()) {
        SaleRunner()();
        return;
    }
    CPlaceholderDialog window(QStringLiteral("收银窗口"));
    window.DoModal();
}

void RunLogin(const QString& presetUser)
{
    if (TheLoginRunner()) {
        TheLoginRunner()(presetUser);
        return;
    }
    CPlaceholderDialog window(QStringLiteral("登录窗口（当前用户：%1）").arg(presetUser));
    window.DoModal();
}

} // namespace app
