#pragma once

#include <QIcon>

// The program's icon, drawn once: a receipt slip on a teal tile.
QIcon ProgramIcon();
