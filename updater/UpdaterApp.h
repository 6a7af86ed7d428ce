#pragma once

#include <QString>

// Renovex's application object: finds its folder and the version file, refuses to run without
// one, and runs the updater window.
class CUpdaterApp
{
public:
    explicit CUpdaterApp(const QString& modulePath);

    // Runs Renovex; returns its exit code.
    int InitInstance();

    // The folder of the module when the module is Renovex itself; empty otherwise, so that names
    // then count from the working folder.
    static QString ProgramFolderOf(const QString& modulePath);
    // The version file in the folder (its name in any letter case); empty when there is none.
    static QString FindVersionFile(const QString& folder);
    // Removes what an updater that was killed left in the folder: downloads cut short, the
    // record written aside, and the old program's second name once the program is in place.
    // Only while this updater holds the folder.
    static void ClearLeftovers(const QString& folder);

    static const QString kRefusal;
    static const QString kAlreadyRunning;

private:
    QString m_modulePath;
};
