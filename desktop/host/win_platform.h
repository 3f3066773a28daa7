// The window host's Windows-only pieces, kept free of Qt: the console of a start from a command
// line, the title bar that follows the system's light or dark setting, and the pure helpers
// behind them (DPI scaling of the first window, the UTF-16 to UTF-8 conversion of command-line
// arguments, the theme value). The helpers build everywhere; the rest only under Q_OS_WIN.
#pragma once

#if defined(_WIN32) && !defined(Q_OS_WIN)
#define Q_OS_WIN
#endif

#include <cstddef>
#include <string>

namespace orvella::desktop::host {

struct WindowRect {
  int left;
  int top;
  int width;
  int height;
};

// The physical rectangle of a window given in logical pixels (96 per inch) on a monitor of `dpi`:
// each value times dpi / 96.0, the fraction cut off.
WindowRect ScaleForDpi(int left, int top, int width, int height, unsigned dpi);

// The title bar is dark when the "AppsUseLightTheme" value is 0.
bool DarkTitleBarFor(unsigned long appsUseLightTheme);

// UTF-8 of at most the first 32,767 UTF-16 units of `text`; invalid UTF-16 (also a pair cut at
// that limit), a missing text or an empty result give "".
std::string WideToUtf8(const char16_t* text, std::size_t length);

#ifdef Q_OS_WIN
// Attaches to the parent process's console; without one and with a debugger present, opens a new
// console and points standard output and standard error at it.
void AttachConsoleForOutput();
// Reads "AppsUseLightTheme" of the current user and sets the window's immersive dark mode to
// match; changes nothing when the value cannot be read.
void ApplyTitleBarTheme(void* hwnd);
// WM_DWMCOLORIZATIONCOLORCHANGED: the system's light or dark setting may have changed.
bool IsThemeChangeMessage(unsigned message);
#endif

}  // namespace orvella::desktop::host
