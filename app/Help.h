#pragma once

// Opens the help file of the working folder with the desktop's handler. A missing file or
// handler is not reported: the key simply does nothing.
void OpenHelpFile();
