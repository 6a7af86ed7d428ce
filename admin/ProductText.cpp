/*
 * Cuts product texts at their first dash and joins them again.
 */
#include "admin/ProductText.h"

ProductParts SplitProductText(const QString& items)
{
    // Later dashes stay in the name: "12-A-4" gives code "12" and name "A-4".
    const qsizetype dash = items.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return {QString(), items};
    return {items.left(dash), items.mid(dash + 1)};
}

QString JoinProductText(const QString& code, const QString& name)
{
    return code.isEmpty() ? name : code + QLatin1Char('-') + name;
}

QString ShownProductText(const QString& items, bool showProductCode)
{
    return showProductCode ? items : SplitProductText(items).name;
}
