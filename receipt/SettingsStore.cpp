/*
 * Runs the caller's statements in one transaction on a freshly opened connection, so a save is
 * stored whole or not at all.
 */
#include "receipt/SettingsStore.h"

#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/window/MessageBox.h"

bool StoreSettings(QWidget* owner, const std::function<void(CDatabase&)>& statements)
{
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(owner, data::kCannotOpenDatabase);
        return false;
    }
    database.BeginTrans();
    try {
        statements(database);
        database.CommitTrans();
    } catch (...) {
        // An exception of any type undoes the transaction and then travels on to the caller.
        database.Rollback();
        throw;
    }
    database.Close();
    return true;
}
