#pragma once

#include "app/AppSettings.h"

// The two questions windows ask of the power of the current run. A power text that is neither
// of the two answers no to both.
inline const QString kAdministrator = QStringLiteral("管理员");
inline const QString kOrdinaryUser = QStringLiteral("普通用户");

inline bool IsAdministrator()
{
    return Settings().currentUserPower == kAdministrator;
}

inline bool IsOrdinaryUser()
{
    return Settings().currentUserPower == kOrdinaryUser;
}
