#pragma once

#include <QString>
#include <functional>

// What Renovex asks of the desktop: message boxes, starting a program, ending the process.
// Each has a seam a test replaces.
namespace renovex {

enum class Icon
{
    Information,
    Warning,
    Exclamation
};

// A message box captioned with the program's name.
void ShowMessage(const QString& text, Icon icon);
using MessageResponder = std::function<void(const QString& text, Icon icon)>;
void SetMessageResponderForTests(MessageResponder responder);

// Starts a program by its path, without waiting. False when it did not start.
bool StartProgram(const QString& path);
using Starter = std::function<bool(const QString& path)>;
void SetStarterForTests(Starter starter);

// Ends the process at once. A test's hook throws ProcessExit instead.
[[noreturn]] void ExitProcess(int status);
struct ProcessExit
{
    int status;
};
void ThrowOnExitForTests(bool enabled);

} // namespace renovex
