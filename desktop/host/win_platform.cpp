/*
 * Scales a window rectangle to a monitor's DPI, turns UTF-16 into UTF-8 and, on Windows, sets up
 * console output and the title bar's theme. The first group is plain arithmetic on its arguments
 * and keeps no state. ApplyTitleBarTheme reads the registry anew on each call, so a caller can
 * repeat it whenever IsThemeChangeMessage accepts a window message.
 */
#include "desktop/host/win_platform.h"

#ifdef Q_OS_WIN
#include <dwmapi.h>
#include <windows.h>

#include <io.h>
#include <cstdio>

#include <ios>
#endif

namespace orvella::desktop::host {

WindowRect ScaleForDpi(int left, int top, int width, int height, unsigned dpi) {
  // At 120 dpi the scale is 1.25, so 10 becomes 12.5 and is stored as 12; the casts cut toward
  // zero, so -10 gives -12.
  const double scale = static_cast<double>(dpi) / 96.0;
  return WindowRect{static_cast<int>(left * scale), static_cast<int>(top * scale),
                    static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

bool DarkTitleBarFor(unsigned long appsUseLightTheme) { return appsUseLightTheme == 0; }

std::string WideToUtf8(const char16_t* text, std::size_t length) {
  if (!text) return {};
  if (length > 32767) length = 32767;
  std::string out;
  // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
  // pair four for its two units.
  out.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= length) return {};  // a high surrogate without its pair
      const char32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return {};
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return {};  // a low surrogate alone
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

#ifdef Q_OS_WIN

void AttachConsoleForOutput() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    FILE* f = nullptr;
    freopen_s(&f, "CONOUT$", "w", stdout);
    freopen_s(&f, "CONOUT$", "w", stderr);
    return;
  }
  if (!IsDebuggerPresent() || !AllocConsole()) return;
  FILE* f = nullptr;
  if (freopen_s(&f, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&f, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}

void ApplyTitleBarTheme(void* hwnd) {
  DWORD light = 1;
  DWORD size = sizeof(light);
  // The type filter rejects a value that is not a DWORD, so `light` is used only after a
  // successful read.
  if (RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return;
  }
  // The attribute is passed as a four-byte BOOL, which a one-byte C++ bool would not match.
  const BOOL dark = DarkTitleBarFor(light) ? TRUE : FALSE;
  constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
  DwmSetWindowAttribute(static_cast<HWND>(hwnd), kImmersiveDarkMode, &dark, sizeof(dark));
}

bool IsThemeChangeMessage(unsigned message) { return message == WM_DWMCOLORIZATIONCOLORCHANGED; }

#endif

}  // namespace orvella::desktop::host
