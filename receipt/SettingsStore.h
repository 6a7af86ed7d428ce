#pragma once

#include <functional>

class CDatabase;
class QWidget;

// One save of the print settings: a connection of its own to the settings database, the save's
// statements as one transaction, the connection closed again. When the database cannot be opened
// the owner shows "不能打开数据库" and false comes back with nothing stored. A statement the engine
// rejects undoes the ones before it and goes on to the framework's report (CDBException).
bool StoreSettings(QWidget* owner, const std::function<void(CDatabase&)>& statements);
