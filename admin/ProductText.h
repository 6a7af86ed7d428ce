#pragma once

#include <QString>

// A product's code and name from its product text: the code is the part before the first "-",
// the name the rest; a text without "-" is all name.
struct ProductParts
{
    QString code;
    QString name;
};
ProductParts SplitProductText(const QString& items);
// The product text of a code and a name: the name alone when there is no code.
QString JoinProductText(const QString& code, const QString& name);
// The product text as lines show it: without its code unless codes are shown.
QString ShownProductText(const QString& items, bool showProductCode);
