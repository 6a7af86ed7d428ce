// The yardstick for start-up: an empty Qt dialog program, shown and drawn once, which says
// "ready" on its output and ends.
#include <QApplication>
#include <QDialog>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.show();
    dialog.repaint();
    QApplication::processEvents();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return 0;
}
