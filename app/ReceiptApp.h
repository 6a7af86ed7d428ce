#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace shell {
class SingleInstanceGuard;
}

// Folder of the program file; the delivered databases live in its data/ folder.
QString ProgramFolder();
// Tests point the program at a folder of their own.
void SetProgramFolderForTests(const QString& folder);

// Registers (or refreshes) a data source for a database file. The registry folder is where the
// fallback registry file would go on a system whose installer can refuse a registration; here
// the registration always succeeds, so no fallback is written.
void RegisterDataSource(const QString& name, const QString& databaseFile, const QString& defaultFolder,
                        const QString& registryFolder);

// Made by the sale window at its creation: stops the program when the records database is
// missing, and registers its data source otherwise.
void CheckAndRegisterRecordsDatabase(QWidget* owner);

// Width and height of a bitmap file, read from its headers; false when the path is not a regular
// file or its headers are not those of a bitmap.
bool ReadBitmapSize(const QString& path, int& width, int& height);

// The windows' default face: a CJK family where one is installed.
void UseChineseInterfaceFont();

// Qt's own texts (file dialogs, the edit boxes' context menus, stock buttons) in Chinese, from
// Qt's translations as the system installs them; false when they are not installed.
bool UseChineseQtTexts();

// The application object: everything happens in InitInstance, which runs one modal window
// chain and then lets the program end.
class CReceiptApp
{
public:
    CReceiptApp();
    virtual ~CReceiptApp();

    // Start-up; always returns false, since the program has no message loop of its own.
    bool InitInstance();

    // Copied from the settings by the settings load: non-zero starts without the login dialog.
    int m_directLogin = 0;

protected:
    // The two windows start-up can run; later parts of the program supply them.
    virtual void RunSaleWindow();
    virtual void RunLoginDialog(const QString& userName);

private:
    std::unique_ptr<shell::SingleInstanceGuard> m_guard;
};
