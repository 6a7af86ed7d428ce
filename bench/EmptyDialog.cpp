// The yardstick for start-up: an empty Qt dialog program, shown and drawn once, then ended.
#include <QApplication>
#include <QDialog>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.show();
    dialog.repaint();
    QApplication::processEvents();
    return 0;
}
