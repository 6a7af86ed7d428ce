// The product list at shop scale: replacing the whole list as an import does, and filling the
// product page with it.
#include "admin/ProductPage.h"
#include "admin/ProductSheet.h"
#include "app/AppSettings.h"
#include "bench/BenchSupport.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

namespace {

constexpr int kProducts = 10000;

struct Folder : bench_support::Folder
{
    Folder()
    {
        ResetSettings();
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }
};

QVector<ImportedProduct> Products()
{
    QVector<ImportedProduct> products;
    for (int i = 0; i < kProducts; ++i)
        products.push_back({QStringLiteral("P%1-商品%1").arg(i), ImportedPrice(QStringLiteral("%1.50").arg(i % 100))});
    return products;
}

void BM_ReplaceProducts10000(benchmark::State& state)
{
    Folder folder;
    const QVector<ImportedProduct> products = Products();
    CDatabase db;
    data::OpenSettings(db);
    for (auto _ : state)
        ReplaceProducts(db, products);
}
BENCHMARK(BM_ReplaceProducts10000)->Unit(benchmark::kMillisecond);

void BM_FillProductPage10000(benchmark::State& state)
{
    Folder folder;
    {
        CDatabase db;
        data::OpenSettings(db);
        ReplaceProducts(db, Products());
    }
    CProductPage page;
    page.Create();
    for (auto _ : state) {
        page.FillList();
        benchmark::DoNotOptimize(page.List()->GetItemCount());
    }
}
BENCHMARK(BM_FillProductPage10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
